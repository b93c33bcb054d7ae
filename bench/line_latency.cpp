// What a user waits for on a serial line, side by side: each exchange on a paced line (the RTU
// simulator sends its answers at UART timing, a relay sends the master's requests at UART timing)
// at 9600, 19200 and 115200 baud, 8E1:
//   - a read of 125 registers (function 3), a write of 1 register (function 6), a 128-byte
//     memory read (function 0x63);
//   - by a raw client (write the request, read the answer: the rig's own floor), Orvan's request
//     engine (OrvanJBusRequest / OrvanReadMemory), ZELK under the I/O server stand-in in real
//     time, and libmodbus's RTU client.
// Prints the line time (request and answer characters; the simulator has no turnaround of its
// own), the median time of each client, and the time it adds beyond the line in character times.
#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iohost/host.h"
#include "orvan.h"
#include "paced_relay.h"
#include "platform/serial.h"
#include "rtu_sim/crc.h"
#include "rtu_sim/front_ends.h"
#include "rtu_sim/zelk_variables.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kEven = 2;  // Win32 parity code
constexpr std::uint16_t kMemoryAddress = 0x1000;

struct Case {
  const char* name;
  std::size_t requestBytes, answerBytes;
};
const Case kCases[] = {{"read 125 registers (3)", 8, 255},
                       {"write 1 register (6)", 8, 8},
                       {"read 128 memory bytes (0x63)", 8, 133}};

// One exchange by one client; false when it failed. nullptr: the client cannot do the case.
using Exchange = std::function<bool()>;

// Times of one client for one case, in ms; the median and the best of them are printed.
using Samples = std::vector<double>;

double medianOf(Samples v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs timed one by one, a short idle pause between them; the times join *samples.
void timeRuns(int runs, const Exchange& once, Samples* samples, int* failures) {
  for (int i = 0; i < runs; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const auto t0 = Steady::now();
    const bool ok = once();
    const double took = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    if (ok) {
      samples->push_back(took);
    } else {
      ++*failures;
    }
  }
}

std::vector<std::uint8_t> requestFrame(int caseIndex) {
  std::vector<std::uint8_t> f;
  switch (caseIndex) {
    case 0:
      f = {1, 0x03, 0x00, 0x00, 0x00, 125};
      break;
    case 1:
      f = {1, 0x06, 0x00, 0x10, 0x12, 0x34};
      break;
    default:
      f = {1, 0x63, kMemoryAddress & 0xFF, kMemoryAddress >> 8, 4, 128};
      break;
  }
  return f;
}

// ---- clients ----

class RawClient {
 public:
  bool open(const std::string& pty, std::uint32_t baud) {
    h_ = plat::openSerial(pty.c_str());
    if (h_ == plat::kInvalidHandle) return false;
    plat::Dcb dcb;
    plat::getCommState(h_, &dcb);
    dcb.baudRate = baud;
    dcb.parity = kEven;
    dcb.fParity = true;
    dcb.byteSize = 8;
    dcb.stopBits = plat::kOneStopBit;
    plat::setCommState(h_, dcb);
    plat::CommTimeouts t;
    t.readTotalTimeoutConstant = 2000;
    plat::setCommTimeouts(h_, t);
    plat::purgeComm(h_, plat::kPurgeRxClear);
    return true;
  }
  ~RawClient() {
    if (h_ != plat::kInvalidHandle) plat::closeHandle(h_);
  }
  bool exchange(int caseIndex) {
    std::vector<std::uint8_t> f = requestFrame(caseIndex);
    rtusim::appendCrc(&f);
    std::uint32_t n = 0;
    plat::writeFile(h_, f.data(), static_cast<std::uint32_t>(f.size()), &n, nullptr);
    const std::uint32_t want = static_cast<std::uint32_t>(kCases[caseIndex].answerBytes);
    std::uint8_t answer[300];
    std::uint32_t got = 0;
    return plat::readFile(h_, answer, want, &got, nullptr) && got == want &&
           rtusim::crcMatches(answer, got);
  }

 private:
  plat::Handle h_ = plat::kInvalidHandle;
};

bool orvanExchange(ComHandle h, int caseIndex) {
  if (caseIndex == 2) {
    std::uint8_t buffer[128];
    return OrvanReadMemory(h, 1, kMemoryAddress, 0, 128, buffer, 0) != 0;
  }
  std::vector<std::uint8_t> f = requestFrame(caseIndex);
  f.push_back(0);
  f.push_back(0);
  std::uint8_t answer[260];
  std::uint32_t length = 0;
  return OrvanJBusRequest(h, f.data(), static_cast<std::int32_t>(f.size()), answer, &length, 0) ==
             1 &&
         length == kCases[caseIndex].answerBytes;
}

bool libmodbusExchange(modbus_t* ctx, int caseIndex) {
  if (caseIndex == 0) {
    std::uint16_t regs[125];
    return modbus_read_registers(ctx, 0, 125, regs) == 125;
  }
  if (caseIndex == 1) return modbus_write_register(ctx, 0x10, 0x1234) == 1;
  const std::vector<std::uint8_t> f = requestFrame(caseIndex);
  if (modbus_send_raw_request(ctx, f.data(), static_cast<int>(f.size())) < 0) return false;
  std::uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH];
  return modbus_receive_confirmation(ctx, answer) == 133;
}

// ZELK under the stand-in in real time, on the relay's pty.
struct ZelkClient {
  std::unique_ptr<iohost::Host> host;
  int channel = -1, unit = -1;

  bool open(const std::string& pty, std::uint32_t baud, std::string* error) {
    iohost::HostOptions options;
    options.mode = iohost::Mode::kRealTime;
    options.iniPath = "no-such-dir/none.ini";
    host.reset(new iohost::Host(options));
    iohost::SerialSettings settings;
    settings.baud = baud;
    settings.parity = plat::kEvenParity;
    host->addSerialPort("COM1", pty, settings);
    if (!host->loadDriver("ZELK", error)) return false;
    channel = host->openChannel("COM1", 4).channel;
    if (channel < 0) return (*error = "the channel did not open", false);
    auto u = host->openUnit(channel, "1");
    if (!host->waitFor(*u, 10000) || u->status() != 0) return (*error = "no unit", false);
    unit = u->record.unit;
    return true;
  }
  void close() {
    if (channel >= 0) host->closeChannel(channel);
    host.reset();
  }
  bool exchange(int caseIndex) {
    iohost::IoBlock block;
    if (caseIndex == 0) {
      block.count = 125;
      auto r = host->read(channel, unit, block);
      return host->waitFor(*r, 10000) && r->status() == 0;
    }
    block.address = 0x10;
    auto w = host->write(channel, unit, block, {0x34, 0x12});
    return host->waitFor(*w, 10000) && w->status() == 0;
  }
  std::uint32_t frames() { return host->statistics(channel).counters[4]; }
};

// ---- the bench ----

struct Row {
  Samples raw, orvan, zelk, libmodbus;
};

void printRow(const Case& c, double charMs, const Row& r) {
  const double line = static_cast<double>(c.requestBytes + c.answerBytes) * charMs;
  auto cell = [&](const Samples& v) {
    char text[64];
    if (v.empty()) return std::string("                    n/a");
    const double median = medianOf(v), best = *std::min_element(v.begin(), v.end());
    std::snprintf(text, sizeof text, "%7.2f %+7.2f (%+6.2f)", median, (median - line) / charMs,
                  (best - line) / charMs);
    return std::string(text);
  };
  std::printf("  %-29s %7.2f  %s  %s  %s  %s\n", c.name, line, cell(r.raw).c_str(),
              cell(r.orvan).c_str(), cell(r.zelk).c_str(), cell(r.libmodbus).c_str());
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "line_latency: %s\n", what.c_str());
  return false;
}

bool rawRound(const std::string& pty, std::uint32_t baud, int runs, Row* rows, int* failures) {
  RawClient raw;
  if (!raw.open(pty, baud)) return fail("the raw client cannot open " + pty);
  for (int c = 0; c < 3; ++c)
    timeRuns(
        runs, [&] { return raw.exchange(c); }, &rows[c].raw, failures);
  return true;
}

bool orvanRound(const std::string& pty, std::uint32_t baud, int runs, Row* rows, int* failures) {
  // Linux ptys refuse parity: the line is opened without it, the pace counts it.
  ComHandle h = OrvanOpenCom(pty.c_str(), baud, 'N', 8, 1);
  if (h == ORVAN_INVALID_HANDLE) {
    return fail("Orvan cannot open " + pty + " (error " + std::to_string(OrvanGetLastError()) +
                ")");
  }
  OrvanSetTimeout(h, 2000);
  for (int c = 0; c < 3; ++c) {
    timeRuns(
        runs, [&] { return orvanExchange(h, c); }, &rows[c].orvan, failures);
  }
  OrvanCloseCom(h);
  return true;
}

bool zelkRound(const std::string& pty, std::uint32_t baud, int runs, Row* rows, int* failures) {
  ZelkClient z;
  std::string error;
  if (!z.open(pty, baud, &error)) return fail("ZELK: " + error);
  const std::uint32_t before = z.frames();
  for (int c = 0; c < 2; ++c)
    timeRuns(
        runs, [&] { return z.exchange(c); }, &rows[c].zelk, failures);
  const std::uint32_t frames = z.frames() - before;
  if (frames != static_cast<std::uint32_t>(2 * runs)) {
    std::printf("  (ZELK sent %u frames for %d exchanges)\n", frames, 2 * runs);
  }
  z.close();
  return true;
}

bool libmodbusRound(const std::string& pty, std::uint32_t baud, double charMs, int runs, Row* rows,
                    int* failures) {
  modbus_t* ctx = modbus_new_rtu(pty.c_str(), static_cast<int>(baud), 'E', 8, 1);
  modbus_set_slave(ctx, 1);
  modbus_set_response_timeout(ctx, 2, 0);
  if (modbus_connect(ctx) != 0) return fail("libmodbus cannot open " + pty);
  for (int c = 0; c < 2; ++c) {
    timeRuns(
        runs, [&] { return libmodbusExchange(ctx, c); }, &rows[c].libmodbus, failures);
  }
  // Function 0x63 as a raw request: libmodbus does not know the answer's length.
  int failed = 0;
  timeRuns(
      1, [&] { return libmodbusExchange(ctx, 2); }, &rows[2].libmodbus, &failed);
  if (failed == 0) {
    timeRuns(
        runs - 1, [&] { return libmodbusExchange(ctx, 2); }, &rows[2].libmodbus, failures);
  } else {
    // The rest of the answer still comes: let it end before the next client.
    std::this_thread::sleep_for(std::chrono::milliseconds(
        static_cast<int>(static_cast<double>(kCases[2].answerBytes) * charMs) + 50));
    modbus_flush(ctx);
  }
  modbus_close(ctx);
  modbus_free(ctx);
  return true;
}

// Rounds of a few runs per client in turn, so that a busy spell of the machine falls on every
// client alike.
bool benchSpeed(const std::string& pty, std::uint32_t baud, int rounds, int runs, int* failures) {
  const double charMs =
      static_cast<double>(rtusim::characterTimeNs(baud, rtusim::bitsPerCharacter(8, kEven, 1))) /
      1e6;
  Row rows[3];
  for (int r = 0; r < rounds; ++r) {
    if (!rawRound(pty, baud, runs, rows, failures) ||
        !orvanRound(pty, baud, runs, rows, failures) ||
        !zelkRound(pty, baud, runs, rows, failures) ||
        !libmodbusRound(pty, baud, charMs, runs, rows, failures)) {
      return false;
    }
  }
  std::printf(
      "%u baud 8E1, character %.3f ms, %d runs per client (%d rounds); each client: median "
      "ms, added characters beyond the line (median, best)\n",
      baud, charMs, rounds * runs, rounds);
  std::printf("  %-29s %7s  %23s  %23s  %23s  %23s\n", "exchange", "line ms", "raw client", "Orvan",
              "ZELK", "libmodbus");
  for (int c = 0; c < 3; ++c) printRow(kCases[c], charMs, rows[c]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int scale = 1;
  std::uint32_t only = 0;
  if (argc > 1) {
    if (std::strcmp(argv[1], "--quick") == 0) {
      scale = 0;
    } else if (std::strcmp(argv[1], "--baud") == 0 && argc > 2) {
      only = static_cast<std::uint32_t>(std::atoi(argv[2]));
    } else {
      std::printf(
          "usage: line_latency [--quick | --baud N]\n"
          "Times reads of 125 registers, writes of 1 register and 128-byte memory reads on a\n"
          "paced pty line (the RTU simulator and a relay send every byte at UART timing) at\n"
          "9600, 19200 and 115200 baud, 8E1, by a raw client, Orvan, ZELK under the I/O server\n"
          "stand-in and libmodbus. --quick: fewer runs; --baud N: that speed only. Linux only.\n");
      return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
  }
  rtusim::RtuModel model;
  model.addStation(1);
  model.withStation(1, [](rtusim::Station& st) {
    for (int i = 0; i < 125; ++i)
      st.registers[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
    std::vector<std::uint8_t> block(128);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    st.state<rtusim::MemoryBanks>().put(4, kMemoryAddress, block);
  });
  rtusim::LineFrontEnd simulator(model);
  if (!simulator.openPty()) return 1;
  simulator.setPaced(true, kEven);
  simulator.start();
  bench::PacedRelay relay;
  if (!relay.open(simulator.slaveName(), kEven)) {
    std::fprintf(stderr, "line_latency: the relay did not open\n");
    return 1;
  }
  int failures = 0;
  const struct {
    std::uint32_t baud;
    int rounds, runs;
  } speeds[] = {{9600, scale ? 3 : 1, 3}, {19200, scale ? 3 : 1, 5}, {115200, scale ? 4 : 1, 10}};
  for (const auto& s : speeds) {
    if (only != 0 && s.baud != only) continue;
    if (!benchSpeed(relay.masterPty(), s.baud, s.rounds, s.runs, &failures)) {
      std::fprintf(stderr, "line_latency: the run at %u baud failed\n", s.baud);
      return 1;
    }
  }
  if (failures) std::printf("%d exchanges failed\n", failures);
  relay.stop();
  simulator.stop();
  return failures == 0 ? 0 : 1;
}
