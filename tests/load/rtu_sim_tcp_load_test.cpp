// The RTU simulator's Modbus/TCP front end under many concurrent clients (libmodbus, one thread
// each): every answer right, and the process's resident memory flat between a warm-up round and
// a longer second round on the same connections.
#include <gtest/gtest.h>
#include <modbus.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "peak_memory.h"
#include "rtu_sim/front_ends.h"
#include "rtu_sim/model.h"

namespace load_test {
namespace {

constexpr int kClients = 64;
constexpr int kWarmUpRounds = 10;  // 4 requests each
constexpr int kRounds = 50;        // 4 requests each: 200 requests a client
constexpr int kBlock = 8;          // registers (and coils) of one client
constexpr int kBase = 1000;
// A hang guard only: the simulator answers at once.
constexpr int kResponseSeconds = 20;

std::uint16_t Value(int client, int round, int i) {
  return static_cast<std::uint16_t>(client * 1000 + round * 17 + i);
}

// One client's rounds on its own registers and coils: a block write, its read-back, a single
// register write and a coil write read back together. Returns the number of wrong or failed
// answers.
int RunClient(modbus_t* ctx, int client, int firstRound, int rounds) {
  const int at = kBase + client * kBlock;
  int wrong = 0;
  for (int round = firstRound; round < firstRound + rounds; ++round) {
    std::uint16_t out[kBlock], in[kBlock] = {};
    for (int i = 0; i < kBlock; ++i) out[i] = Value(client, round, i);
    if (modbus_write_registers(ctx, at, kBlock, out) != kBlock) ++wrong;
    if (modbus_read_registers(ctx, at, kBlock, in) != kBlock) ++wrong;
    for (int i = 0; i < kBlock; ++i) wrong += in[i] != out[i];
    const std::uint8_t coil = static_cast<std::uint8_t>(round & 1);
    if (modbus_write_bit(ctx, at + round % kBlock, coil) != 1) ++wrong;
    std::uint8_t coils[kBlock] = {};
    if (modbus_read_bits(ctx, at, kBlock, coils) != kBlock) ++wrong;
    wrong += coils[round % kBlock] != coil;
  }
  return wrong;
}

// Runs every client on a thread of its own; the total of wrong answers.
int RunAll(std::vector<modbus_t*>& clients, int firstRound, int rounds) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] { wrong += RunClient(clients[c], c, firstRound, rounds); });
  }
  for (std::thread& t : threads) t.join();
  return wrong.load();
}

TEST(RtuSimTcpLoad, ManyClientsReadBackWhatTheyWrote) {
  rtusim::RtuModel model;
  model.addStation(1);
  rtusim::TcpFrontEnd server(model, "127.0.0.1", 0);
  ASSERT_TRUE(server.start()) << server.error();
  std::vector<modbus_t*> clients;
  for (int c = 0; c < kClients; ++c) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", server.port());
    ASSERT_NE(ctx, nullptr);
    clients.push_back(ctx);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, kResponseSeconds, 0);
    ASSERT_EQ(modbus_connect(ctx), 0) << "client " << c << ": " << modbus_strerror(errno);
  }

  EXPECT_EQ(RunAll(clients, 0, kWarmUpRounds), 0);
  const std::uint64_t warm = plat_bench::CurrentResidentKiB();
  EXPECT_EQ(RunAll(clients, kWarmUpRounds, kRounds), 0);
  const std::uint64_t end = plat_bench::CurrentResidentKiB();
  EXPECT_EQ(server.connections(), static_cast<std::size_t>(kClients));
  model.withStation(1, [](rtusim::Station& s) {
    const int last = kWarmUpRounds + kRounds - 1;
    for (int c = 0; c < kClients; ++c) {
      for (int i = 0; i < kBlock; ++i) {
        ASSERT_EQ(s.registers[static_cast<std::size_t>(kBase + c * kBlock + i)], Value(c, last, i));
      }
    }
  });
  std::printf("resident memory: %llu KiB after warm-up, %llu KiB at the end\n",
              static_cast<unsigned long long>(warm), static_cast<unsigned long long>(end));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // AddressSanitizer holds freed blocks in quarantine, so its resident memory grows without a
  // leak (its leak check at exit covers that build instead); ThreadSanitizer's shadow memory and
  // per-thread history grow with every client thread the rounds start.
  ASSERT_GT(warm, 0u);
  EXPECT_LT(end, warm + 1024) << "KiB";
#endif
  for (modbus_t* ctx : clients) {
    modbus_close(ctx);
    modbus_free(ctx);
  }
  server.stop();
}

}  // namespace
}  // namespace load_test
