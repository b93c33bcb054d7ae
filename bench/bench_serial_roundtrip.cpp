// Round trip of an 8-byte request and an 8-byte answer over a pty pair: through the seam's
// serial layer (openSerial, setCommState, setCommTimeouts, writeFile, readFile) against a bare
// termios write/poll/read loop, in the same run and on the same line. An echo thread answers on
// the master side in both cases. The ratio should stay at or below 1.1: a read must return when
// its bytes are there, never at the end of a time-out.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "termios_baseline.h"

namespace {

int usage(FILE* out) {
  std::fprintf(out,
               "usage: bench_serial_roundtrip [--blocks N] [--count N]\n"
               "  Measures 8-byte request / 8-byte answer round trips over a pty pair through\n"
               "  the serial layer and through bare termios calls, in N alternating blocks of\n"
               "  --count round trips each (defaults 40 and 250). Prints the median and the best\n"
               "  block of each, in microseconds per round trip, their ratios, and the median of\n"
               "  the ratios of neighbouring blocks (the figure least moved by other load).\n"
               "  Exit status 0 when measured, 1 on failure, 2 on bad arguments.\n");
  return out == stderr ? 2 : 0;
}

const unsigned char kRequest[8] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};

// The port as the request engine opens it: 8N1 and interval = total = the time-out.
plat::Handle openPort(const std::string& name) {
  plat::Handle port = plat::openSerial(name.c_str());
  if (port == plat::kInvalidHandle) return port;
  plat::Dcb dcb;
  dcb.baudRate = 115200;
  plat::CommTimeouts t;
  t.readIntervalTimeout = 1000;
  t.readTotalTimeoutConstant = 1000;
  if (!plat::setCommState(port, dcb) || !plat::setCommTimeouts(port, t)) {
    plat::closeHandle(port);
    return plat::kInvalidHandle;
  }
  return port;
}

// Round trips through the seam; elapsed nanoseconds or -1.
std::int64_t seamRoundTrips(plat::Handle port, int count) {
  unsigned char answer[8];
  std::int64_t start = plat_bench::nowNanos();
  for (int i = 0; i < count; ++i) {
    std::uint32_t written = 0, read = 0;
    if (!plat::writeFile(port, kRequest, 8, &written, nullptr) || written != 8 ||
        !plat::readFile(port, answer, 8, &read, nullptr) || read != 8) {
      return -1;
    }
  }
  return plat_bench::nowNanos() - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double best(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  int blocks = 40, count = 250;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return usage(stdout);
    if ((a == "--blocks" || a == "--count") && i + 1 < argc) {
      int v = std::atoi(argv[++i]);
      if (v <= 0) return usage(stderr);
      (a == "--blocks" ? blocks : count) = v;
    } else {
      std::fprintf(stderr, "bench_serial_roundtrip: unknown argument '%s'\n", a.c_str());
      return usage(stderr);
    }
  }
  plat_bench::EchoLine line;
  if (!line.ok()) {
    std::fprintf(stderr, "bench_serial_roundtrip: cannot create a pty pair\n");
    return 1;
  }
  plat::Handle port = openPort(line.slaveName());
  int bare = plat_bench::bareOpen(line.slaveName());
  if (port == plat::kInvalidHandle || bare < 0) {
    std::fprintf(stderr, "bench_serial_roundtrip: cannot open the terminal side %s\n",
                 line.slaveName().c_str());
    return 1;
  }
  // Warm-up, then blocks in alternating order so that the machine's drift hits both alike.
  bool ok = seamRoundTrips(port, 200) >= 0 && plat_bench::bareRoundTrips(bare, 200) >= 0;
  std::vector<double> seam, plain, paired;
  for (int b = 0; ok && b < blocks; ++b) {
    std::int64_t s = 0, p = 0;
    if (b % 2 == 0) {
      s = seamRoundTrips(port, count);
      p = plat_bench::bareRoundTrips(bare, count);
    } else {
      p = plat_bench::bareRoundTrips(bare, count);
      s = seamRoundTrips(port, count);
    }
    ok = s >= 0 && p >= 0;
    seam.push_back(static_cast<double>(s) / count / 1000.0);
    plain.push_back(static_cast<double>(p) / count / 1000.0);
    if (ok) paired.push_back(static_cast<double>(s) / static_cast<double>(p));
  }
  plat::closeHandle(port);
  plat_bench::bareClose(bare);
  if (!ok) {
    std::fprintf(stderr, "bench_serial_roundtrip: a round trip failed or timed out\n");
    return 1;
  }
  std::printf("pty round trip, 8-byte request + 8-byte answer, %d blocks x %d, us per trip\n",
              blocks, count);
  std::printf("                 median     best\n");
  std::printf("  serial layer : %8.2f %8.2f\n", median(seam), best(seam));
  std::printf("  bare termios : %8.2f %8.2f\n", median(plain), best(plain));
  std::printf("  ratio        : %8.3f %8.3f   (target <= 1.1)\n", median(seam) / median(plain),
              best(seam) / best(plain));
  std::printf("  median of the block-by-block ratios: %.3f\n", median(paired));
  return 0;
}
