// Orvan's services over Modbus/TCP against answers from the fuzzer: a loopback server in this
// process answers each request the library sends with the next answer of the input, and closes
// the connection after the input's last answer, or when no request follows an answer within
// 50 ms of real time (a wait for more then fails at once).
//
// Input: service, flags, 16 parameter bytes, then answers: length, cut (bytes per send, 0 = all
// at once), body. Flags: bit 0 puts a right MBAP header (the request's transaction number,
// protocol 0, the body's length) before each body, bit 1 asks the services to check the carrier.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_input.h"
#include "orvan.h"
#include "orvan_services.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "platform/testing/virtual_clock.h"

namespace {

constexpr std::uint32_t kServerAddress = 0x7F00004Du;  // 127.0.0.77
std::string g_serverName;                              // "127.0.0.77:PORT"
constexpr std::uint32_t kNextRequestMs = 50;

plat::VirtualClock g_clock;
plat::Socket g_listener = plat::kInvalidSocket;
std::mutex g_mutex;
std::condition_variable g_changed;
fuzz::Input* g_input = nullptr;  // the input being served; guarded by g_mutex
bool g_fixHeader = false;
bool g_served = true;

// The next answer to the request, or false when the input has none.
bool NextAnswer(const std::uint8_t* request, int size, std::vector<std::uint8_t>* answer,
                std::size_t* cut) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_input == nullptr || g_input->empty()) return false;
  fuzz::Answer next = fuzz::ReadAnswer(*g_input);
  *cut = next.cut;
  const std::vector<std::uint8_t>& body = next.body;
  answer->clear();
  if (g_fixHeader) {
    answer->push_back(size > 0 ? request[0] : 0);
    answer->push_back(size > 1 ? request[1] : 0);
    answer->push_back(0);
    answer->push_back(0);
    answer->push_back(static_cast<std::uint8_t>(body.size() >> 8));
    answer->push_back(static_cast<std::uint8_t>(body.size() & 0xFF));
  }
  answer->insert(answer->end(), body.begin(), body.end());
  return true;
}

void ServeConnection(plat::Socket client) {
  plat::socketNoDelay(client);
  for (bool first = true;; first = false) {
    // The library sends its next request at once (its waits are on the virtual clock); one that
    // does not come soon waits for more of the last answer, and the closed connection ends that
    // wait without the library's full time-out in real time.
    bool ready = false;
    if (plat::socketsWaitReadable(&client, &ready, 1, first ? 10000 : kNextRequestMs) <= 0) return;
    std::uint8_t request[512];
    const int n = plat::socketRecv(client, request, sizeof request);
    if (n <= 0) return;
    std::vector<std::uint8_t> answer;
    std::size_t cut = 0;
    if (!NextAnswer(request, n, &answer, &cut)) return;
    for (std::size_t at = 0; at < answer.size();) {
      const std::size_t piece = cut == 0 ? answer.size() - at : std::min(cut, answer.size() - at);
      if (plat::socketSend(client, answer.data() + at, static_cast<int>(piece)) <= 0) return;
      at += piece;
    }
    // The last answer given: the connection ends, so that a wait for more ends at once.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_input == nullptr || g_input->empty()) return;
  }
}

void Serve() {
  for (;;) {
    const plat::Socket client = plat::socketAccept(g_listener);
    if (client == plat::kInvalidSocket) continue;
    ServeConnection(client);
    plat::socketClose(client);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_served = true;
    g_changed.notify_all();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::setClock(&g_clock);
  fuzz::LoadOrvan("zelk-fuzz-orvan-tcp");
  plat::socketsStartup();
  // A free port of its own: several runs (libFuzzer's -merge and -jobs start more processes)
  // each serve their own connections.
  g_listener = plat::socketListen(plat::hostToNetwork32(kServerAddress), 0, 4);
  if (g_listener == plat::kInvalidSocket) {
    std::fprintf(stderr, "fuzz_orvan_tcp: cannot listen on 127.0.0.77\n");
    std::exit(1);  // libFuzzer ignores this function's result
  }
  g_serverName = "127.0.0.77:" + std::to_string(plat::socketLocalPort(g_listener));
  std::thread(Serve).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::Input in(data, size);
  const fuzz::ServiceCall call = fuzz::ReadServiceCall(in);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_input = &in;
    g_fixHeader = call.flags & 1;
    g_served = false;
  }
  const ComHandle handle = OrvanOpenCom(g_serverName.c_str(), 0, 0, 0, 0);
  if (handle != ORVAN_INVALID_HANDLE) {
    fuzz::CallService(call, handle, call.flags & 2 ? 1 : 0);
    OrvanCloseCom(handle);
  }
  std::unique_lock<std::mutex> lock(g_mutex);
  if (handle != ORVAN_INVALID_HANDLE) {
    g_changed.wait(lock, [] { return g_served; });
  }
  g_input = nullptr;
  return 0;
}
