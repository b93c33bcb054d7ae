// The serial benchmark's reference side: a pty echo responder and a bare termios client.
#include "termios_baseline.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace plat_bench {
namespace {

// Measures serial round trips over a pseudo-terminal, as a baseline without the library. EchoLine
// owns the master side and answers every 8 request bytes from its own thread, while bareRoundTrips
// writes and reads on a slave descriptor from bareOpen. Both sides are put in raw mode, so the
// line discipline neither echoes nor alters bytes, and reads return at once and leave the waiting
// to poll.
void raw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
}

// Reads exactly n bytes with poll, 1 s limit per wait. False on time-out or error.
bool readExactly(int fd, unsigned char* buffer, int n) {
  int got = 0;
  while (got < n) {
    ssize_t r = read(fd, buffer + got, static_cast<size_t>(n - got));
    if (r > 0) {
      got += static_cast<int>(r);
      continue;
    }
    // A read of 0 bytes means that nothing has arrived yet, since VMIN and VTIME are 0, so it goes
    // on to poll like EAGAIN.
    if (r < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
  }
  return true;
}

}  // namespace

std::int64_t nowNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

EchoLine::EchoLine() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return;
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    // After a failure master_ is -1 and no thread runs, a state the destructor accepts.
    close(master_);
    master_ = -1;
    return;
  }
  slave_ = name;
  keepOpen_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);  // no hang-up between clients
  raw(keepOpen_);
  raw(master_);
  // The master must not block in read, or respond would not get back to its stop flag.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { respond(); });
}

EchoLine::~EchoLine() {
  stop_ = true;
  // The thread uses master_, so it has to end before the descriptors are closed; an idle one
  // notices the flag within about 50 ms.
  if (thread_.joinable()) thread_.join();
  if (keepOpen_ >= 0) close(keepOpen_);
  if (master_ >= 0) close(master_);
}

void EchoLine::respond() {
  unsigned char request[8];
  int got = 0;
  while (!stop_.load()) {
    ssize_t r = read(master_, request + got, sizeof request - static_cast<size_t>(got));
    if (r > 0) {
      got += static_cast<int>(r);
      // A request may arrive in pieces; got carries the count over until all 8 bytes are there.
      if (got < 8) continue;
      got = 0;
      unsigned char answer[8];
      // Flipping fixed bits makes an answer differ from its request: 0x01 comes back as 0x5B and
      // 0x03 as 0x59.
      for (int i = 0; i < 8; ++i) answer[i] = static_cast<unsigned char>(request[i] ^ 0x5A);
      if (write(master_, answer, sizeof answer) != 8) return;
      answered_.fetch_add(1);
      continue;
    }
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 50);  // also watches the stop flag
  }
}

int bareOpen(const std::string& slaveName) {
  int fd = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) raw(fd);
  return fd;
}

void bareClose(int fd) {
  if (fd >= 0) close(fd);
}

std::int64_t bareRoundTrips(int fd, int count) {
  unsigned char request[8] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
  unsigned char answer[8];
  std::int64_t start = nowNanos();
  for (int i = 0; i < count; ++i) {
    // One request is outstanding at a time, and the answer's bytes are not compared. Any failure
    // gives -1 in place of a time.
    if (write(fd, request, sizeof request) != 8 || !readExactly(fd, answer, 8)) return -1;
  }
  return nowNanos() - start;
}

}  // namespace plat_bench
