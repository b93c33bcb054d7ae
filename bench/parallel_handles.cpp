// Parallel handles: 16 threads, each with its own Orvan Modbus/TCP handle, reading 10 registers
// again and again, against one thread; prints exchanges per second and the ratio. Two servers:
//   - one simulator TCP front end for every thread (it serves each client on its own thread);
//   - one TCP front end per thread (the client side alone).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "orvan.h"
#include "rtu_sim/front_ends.h"

namespace {

constexpr int kThreads = 16;
constexpr double kSeconds = 3.0;

// Exchanges per second of `threads` threads, thread i on the server at ports[i % size].
double rate(int threads, const std::vector<std::uint16_t>& ports, int* failures) {
  std::atomic<bool> go{false}, stop{false};
  std::atomic<long> done{0}, failed{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      const std::string name =
          "127.0.0.1:" + std::to_string(ports[static_cast<std::size_t>(i) % ports.size()]);
      ComHandle h = OrvanOpenCom(name.c_str(), 0, 0, 0, 0);
      if (h == ORVAN_INVALID_HANDLE) {
        ++failed;
        return;
      }
      while (!go) std::this_thread::yield();
      long n = 0;
      while (!stop) {
        if (bench::ReadTenRegisters(h)) {
          ++n;
        } else {
          ++failed;
        }
      }
      done += n;
      OrvanCloseCom(h);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t0 = std::chrono::steady_clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  stop = true;
  for (std::thread& t : workers) t.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  *failures += static_cast<int>(failed);
  return static_cast<double>(done) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf(
        "usage: parallel_handles\n"
        "Exchanges per second of %d threads, each with its own Orvan Modbus/TCP handle, against\n"
        "one thread: all on one simulator TCP front end, then one front end per thread.\n",
        kThreads);
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  rtusim::RtuModel model;
  model.addStation(1);
  std::vector<std::unique_ptr<rtusim::TcpFrontEnd>> servers;
  for (int i = 0; i < kThreads; ++i) {
    servers.emplace_back(new rtusim::TcpFrontEnd(model, "127.0.0.1", 0));
    if (!servers.back()->start()) return 1;
  }
  std::vector<std::uint16_t> all;
  for (auto& s : servers) all.push_back(s->port());
  const std::vector<std::uint16_t> one{all.front()};
  int failures = 0;
  std::printf("%u hardware threads\n", std::thread::hardware_concurrency());
  const double single = rate(1, one, &failures);
  const double shared = rate(kThreads, one, &failures);
  const double own = rate(kThreads, all, &failures);
  std::printf("1 thread: %.0f exchanges/s\n", single);
  std::printf("%d threads, one TCP front end: %.0f exchanges/s, ratio %.2f\n", kThreads, shared,
              shared / single);
  std::printf("%d threads, a TCP front end each: %.0f exchanges/s, ratio %.2f\n", kThreads, own,
              own / single);
  if (failures) std::printf("%d exchanges failed\n", failures);
  for (auto& s : servers) s->stop();
  return failures == 0 ? 0 : 1;
}
