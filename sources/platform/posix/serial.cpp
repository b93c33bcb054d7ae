// Serial ports on POSIX: termios for the line, poll for the COMMTIMEOUTS of reads.
//
// Handles are ids of the seam's handle table (see internal.h); the descriptor stays private.
// Reads follow the Win32 rules: they return the moment the asked bytes are there, when the
// total time-out (multiplier * count + constant) passes, or when the gap after a received byte
// exceeds the interval time-out. Overlapped operations complete before the call returns and
// signal the record's event (see docs/platform.md).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "errno_map.h"
#include "internal.h"
#include "platform/last_error.h"
#include "platform/pty.h"
#include "terminal_speed.h"

namespace plat {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

struct Speed {
  std::uint32_t baud;
  speed_t code;
};
const Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool speedCode(std::uint32_t baud, speed_t* code) {
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) {
      *code = s.code;
      return true;
    }
  }
  return false;
}

std::uint32_t baudOf(speed_t code) {
  for (const Speed& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

// DCB -> termios. False (and kErrorInvalidParameter) for settings a Win32 driver refuses too. A
// speed without a Bnnn code leaves the speed fields alone and sets *otherSpeed: the caller sets it
// as a number (setTerminalSpeed), which the driver may still refuse.
bool encode(const Dcb& dcb, termios* tio, bool* otherSpeed) {
  speed_t speed = B0;
  *otherSpeed = dcb.baudRate != 0 && !speedCode(dcb.baudRate, &speed);
  if (dcb.baudRate == 0 || dcb.byteSize < 5 || dcb.byteSize > 8 || dcb.parity > kSpaceParity ||
      dcb.stopBits > kTwoStopBits || (dcb.stopBits == kOne5StopBits && dcb.byteSize != 5) ||
      (dcb.stopBits == kTwoStopBits && dcb.byteSize == 5)) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  cfmakeraw(tio);
  tio->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio->c_cflag |= CLOCAL | CREAD;
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  tio->c_cflag |= sizes[dcb.byteSize - 5];
  switch (dcb.parity) {
    case kOddParity:
      tio->c_cflag |= PARENB | PARODD;
      break;
    case kEvenParity:
      tio->c_cflag |= PARENB;
      break;
    case kMarkParity:
      tio->c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case kSpaceParity:
      tio->c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  tio->c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
  if (dcb.fParity && dcb.parity != kNoParity) tio->c_iflag |= INPCK;
  if (dcb.stopBits != kOneStopBit) tio->c_cflag |= CSTOPB;  // 1.5 with 5 data bits on a UART
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == kRtsHandshake) tio->c_cflag |= CRTSCTS;
  if (dcb.fOutX) tio->c_iflag |= IXON;
  if (dcb.fInX) tio->c_iflag |= IXOFF;
  tio->c_cc[VMIN] = 0;
  tio->c_cc[VTIME] = 0;
  if (!*otherSpeed) {
    cfsetispeed(tio, speed);
    cfsetospeed(tio, speed);
  }
  return true;
}

// termios -> DCB (the fields termios holds). A speed without a Bnnn code is read as a number.
void decode(int fd, const termios& tio, Dcb* dcb) {
  dcb->baudRate = baudOf(cfgetospeed(&tio));
  std::uint32_t number = 0;
  if (dcb->baudRate == 0 && detail::terminalSpeed(fd, &number)) dcb->baudRate = number;
  switch (tio.c_cflag & CSIZE) {
    case CS5:
      dcb->byteSize = 5;
      break;
    case CS6:
      dcb->byteSize = 6;
      break;
    case CS7:
      dcb->byteSize = 7;
      break;
    default:
      dcb->byteSize = 8;
      break;
  }
  if (!(tio.c_cflag & PARENB)) {
    dcb->parity = kNoParity;
  } else if (tio.c_cflag & CMSPAR) {
    dcb->parity = (tio.c_cflag & PARODD) ? kMarkParity : kSpaceParity;
  } else {
    dcb->parity = (tio.c_cflag & PARODD) ? kOddParity : kEvenParity;
  }
  dcb->fParity = (tio.c_iflag & INPCK) != 0;
  dcb->stopBits = !(tio.c_cflag & CSTOPB) ? kOneStopBit
                  : dcb->byteSize == 5    ? kOne5StopBits
                                          : kTwoStopBits;
  dcb->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
  dcb->fOutX = (tio.c_iflag & IXON) != 0;
  dcb->fInX = (tio.c_iflag & IXOFF) != 0;
}

// Time left until a point, in nanoseconds, never negative.
std::int64_t nanosUntil(SteadyClock::time_point when) {
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - SteadyClock::now());
  return std::max<std::int64_t>(0, left.count());
}

// Waits for the descriptor to be ready (events) for at most `nanos` (-1: no limit).
// Returns 1 ready, 0 time-out, -1 hang-up or error (revents tell which).
int waitReady(int fd, short events, std::int64_t nanos) {
  pollfd p{fd, events, 0};
  timespec ts{};
  timespec* limit = nullptr;
  if (nanos >= 0) {
    ts.tv_sec = static_cast<time_t>(nanos / 1000000000);
    ts.tv_nsec = static_cast<long>(nanos % 1000000000);
    limit = &ts;
  }
  for (;;) {
    int r = ppoll(&p, 1, limit, nullptr);
    if (r < 0 && errno == EINTR) continue;  // the limit is re-derived by the caller's loop
    if (r <= 0) return r;
    if (p.revents & events) return 1;
    return -1;  // POLLHUP / POLLERR / POLLNVAL without data
  }
}

void sleepNanos(std::int64_t nanos) {
  if (nanos < 0) nanos = 1000000000;  // a dead line with no time limit: stay silent in steps
  timespec ts{static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

class TermiosPort : public detail::SerialDevice {
 public:
  TermiosPort(int fd, int companionFd) : fd_(fd), companion_(companionFd) {}
  ~TermiosPort() override {
    close(fd_);
    if (companion_ >= 0) close(companion_);
  }

  int fd() const { return fd_; }

  bool getState(Dcb* dcb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (haveDcb_) {
      *dcb = dcb_;
      return true;
    }
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
      setLastError(kErrorInvalidFunction);
      return false;
    }
    Dcb d;
    decode(fd_, tio, &d);
    *dcb = d;
    return true;
  }

  bool setState(const Dcb& dcb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
      setLastError(kErrorInvalidFunction);
      return false;
    }
    const termios before = tio;
    bool otherSpeed = false;
    if (!encode(dcb, &tio, &otherSpeed)) return false;
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
      detail::setLastErrorFromErrno();
      return false;
    }
    if (otherSpeed && !detail::setTerminalSpeed(fd_, dcb.baudRate)) {
      detail::setLastErrorFromErrno();
      tcsetattr(fd_, TCSANOW, &before);  // a refused speed changes nothing
      return false;
    }
    setLine(TIOCM_DTR, dcb.fDtrControl != kDtrDisable);
    if (dcb.fRtsControl != kRtsHandshake) setLine(TIOCM_RTS, dcb.fRtsControl != kRtsDisable);
    dcb_ = dcb;
    haveDcb_ = true;
    return true;
  }

  bool purge(std::uint32_t flags) override {
    // Nothing is ever pending (operations complete in the call), so the abort flags have
    // nothing to do; the clear flags drop what the driver buffers.
    bool rx = flags & kPurgeRxClear, tx = flags & kPurgeTxClear;
    if ((rx || tx) &&
        tcflush(fd_, rx && tx ? TCIOFLUSH
                     : rx     ? TCIFLUSH
                              : TCOFLUSH) != 0 &&
        errno != ENOTTY) {
      detail::setLastErrorFromErrno();
      return false;
    }
    return true;
  }

  bool read(void* buffer, std::uint32_t count, std::uint32_t* done) override {
    *done = 0;
    if (count == 0) return true;
    const CommTimeouts t = timeouts();
    // The special forms of COMMTIMEOUTS (ReadIntervalTimeout = MAXDWORD).
    const bool immediate = t.readIntervalTimeout == kMaxDword &&
                           t.readTotalTimeoutMultiplier == 0 && t.readTotalTimeoutConstant == 0;
    const bool anyByte = t.readIntervalTimeout == kMaxDword &&
                         t.readTotalTimeoutMultiplier == kMaxDword &&
                         t.readTotalTimeoutConstant > 0 && t.readTotalTimeoutConstant < kMaxDword;
    std::uint64_t totalMs = 0;
    if (anyByte) {
      totalMs = t.readTotalTimeoutConstant;
    } else if (!immediate) {
      totalMs = std::uint64_t{t.readTotalTimeoutMultiplier} * count + t.readTotalTimeoutConstant;
    }
    const std::uint32_t intervalMs =
        (t.readIntervalTimeout == kMaxDword) ? 0 : t.readIntervalTimeout;
    const auto start = SteadyClock::now();
    const auto totalEnd = start + std::chrono::milliseconds(totalMs);
    auto lastByte = start;
    bool silent = false;  // the other end hung up: the line stays quiet until the time-out

    auto* bytes = static_cast<unsigned char*>(buffer);
    std::uint32_t got = 0;
    for (;;) {
      if (!silent) {
        ssize_t n = ::read(fd_, bytes + got, count - got);
        if (n > 0) {
          got += static_cast<std::uint32_t>(n);
          lastByte = SteadyClock::now();
          if (got == count) break;
          continue;  // take whatever else is already there before waiting
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) {
          silent = true;
        } else if (n < 0 && errno != EAGAIN) {
          detail::setLastErrorFromErrno();
          *done = got;
          return false;
        }
      }
      if (immediate || (anyByte && got > 0)) break;
      // How long the line may stay quiet from now: -1 without limit.
      std::int64_t wait = totalMs > 0 ? nanosUntil(totalEnd) : -1;
      if (got > 0 && intervalMs > 0) {
        std::int64_t gap = nanosUntil(lastByte + std::chrono::milliseconds(intervalMs));
        wait = wait < 0 ? gap : std::min(wait, gap);
      }
      if (wait == 0) break;
      if (silent) {
        sleepNanos(wait);
        if (wait >= 0) break;
        continue;
      }
      int r = waitReady(fd_, POLLIN, wait);
      if (r == 0) break;
      if (r < 0) silent = true;
    }
    *done = got;
    return true;
  }

  bool write(const void* buffer, std::uint32_t count, std::uint32_t* done) override {
    *done = 0;
    const CommTimeouts t = timeouts();
    const std::uint64_t totalMs =
        std::uint64_t{t.writeTotalTimeoutMultiplier} * count + t.writeTotalTimeoutConstant;
    const auto end = SteadyClock::now() + std::chrono::milliseconds(totalMs);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::uint32_t put = 0;
    while (put < count) {
      ssize_t n = ::write(fd_, bytes + put, count - put);
      if (n > 0) {
        put += static_cast<std::uint32_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        detail::setLastErrorFromErrno();
        *done = put;
        return false;
      }
      std::int64_t wait = totalMs > 0 ? nanosUntil(end) : -1;
      if (wait == 0 || waitReady(fd_, POLLOUT, wait) <= 0) break;  // time-out: partial write
    }
    *done = put;
    return true;
  }

  bool modemStatus(std::uint32_t* status) override {
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0) {
      if (errno == ENOTTY || errno == EINVAL) {
        // No modem lines (a pseudo-terminal): report a live null-modem link.
        *status = kMsCtsOn | kMsDsrOn | kMsRlsdOn;
        return true;
      }
      detail::setLastErrorFromErrno();
      return false;
    }
    *status = ((lines & TIOCM_CTS) ? kMsCtsOn : 0) | ((lines & TIOCM_DSR) ? kMsDsrOn : 0) |
              ((lines & TIOCM_RI) ? kMsRingOn : 0) | ((lines & TIOCM_CD) ? kMsRlsdOn : 0);
    return true;
  }

  bool lineSettings(Dcb* out) {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
      detail::setLastErrorFromErrno();
      return false;
    }
    decode(fd_, tio, out);
    return true;
  }

 private:
  void setLine(int line, bool on) {
    ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line);  // fails on ptys, which have no lines
  }

  const int fd_;
  const int companion_;
  std::mutex mutex_;
  Dcb dcb_;
  bool haveDcb_ = false;
};

// "COM3" -> /dev/ttyS2; "\\.\" prefixes are dropped; any other name is a path.
std::string devicePath(std::string name) {
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm')) {
    bool digits = std::all_of(name.begin() + 3, name.end(),
                              [](unsigned char c) { return std::isdigit(c) != 0; });
    if (digits && name.size() < 8) {
      int n = std::atoi(name.c_str() + 3);
      if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
  }
  return name;
}

// Raw mode on a freshly opened terminal, keeping its speed: Windows ports never cook bytes.
void makeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
}

std::shared_ptr<detail::SerialDevice> device(Handle h) {
  auto d = detail::findSerialDevice(h);
  if (!d) setLastError(kErrorInvalidHandle);
  return d;
}

// False, with the last error set, for a transfer of bytes without a buffer.
bool bufferGiven(const void* buffer, std::uint32_t count) {
  if (buffer != nullptr || count == 0) return true;
  setLastError(kErrorInvalidParameter);
  return false;
}

}  // namespace

Handle openSerial(const char* name, bool /*overlapped: every operation completes in the call*/) {
  if (name == nullptr || name[0] == '\0') {
    setLastError(kErrorFileNotFound);
    return kInvalidHandle;
  }
  Handle inProcess = detail::openInProcessSerial(name);
  if (inProcess != kInvalidHandle) return inProcess;
  std::string path = devicePath(name);
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    detail::setLastErrorFromErrno();
    return kInvalidHandle;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {  // a port has one user at a time, as on Windows
    close(fd);
    setLastError(kErrorAccessDenied);
    return kInvalidHandle;
  }
  makeRaw(fd);
  return detail::addHandle(std::make_shared<TermiosPort>(fd, -1));
}

bool getCommState(Handle h, Dcb* dcb) {
  auto d = device(h);
  if (d && dcb == nullptr) setLastError(kErrorInvalidParameter);
  return d && dcb != nullptr && d->getState(dcb);
}

bool setCommState(Handle h, const Dcb& dcb) {
  auto d = device(h);
  return d && d->setState(dcb);
}

bool getCommTimeouts(Handle h, CommTimeouts* t) {
  auto d = device(h);
  if (d && t == nullptr) setLastError(kErrorInvalidParameter);
  return d && t != nullptr && d->getTimeouts(t);
}

bool setCommTimeouts(Handle h, const CommTimeouts& t) {
  auto d = device(h);
  return d && d->setTimeouts(t);
}

bool purgeComm(Handle h, std::uint32_t flags) {
  auto d = device(h);
  return d && d->purge(flags);
}

bool readFile(Handle h, void* buffer, std::uint32_t count, std::uint32_t* done, Overlapped* ov) {
  auto d = device(h);
  if (!d || !bufferGiven(buffer, count)) return false;
  return detail::readDevice(*d, buffer, count, done, ov);
}

bool writeFile(Handle h, const void* buffer, std::uint32_t count, std::uint32_t* done,
               Overlapped* ov) {
  auto d = device(h);
  if (!d || !bufferGiven(buffer, count)) return false;
  return detail::writeDevice(*d, buffer, count, done, ov);
}

bool getOverlappedResult(Handle h, Overlapped* ov, std::uint32_t* done, bool) {
  if (!device(h)) return false;
  if (ov == nullptr) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  if (done != nullptr) *done = static_cast<std::uint32_t>(ov->internalHigh);
  if (ov->internal != 0) {
    setLastError(static_cast<std::uint32_t>(ov->internal));
    return false;
  }
  return true;
}

bool cancelIo(Handle h) {
  return static_cast<bool>(device(h));
}

bool getCommModemStatus(Handle h, std::uint32_t* status) {
  auto d = device(h);
  if (d && status == nullptr) setLastError(kErrorInvalidParameter);
  return d && status != nullptr && d->modemStatus(status);
}

bool openPtyPair(PtyPair* out) {
  if (out == nullptr) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    detail::setLastErrorFromErrno();
    return false;
  }
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    detail::setLastErrorFromErrno();
    close(master);
    return false;
  }
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    detail::setLastErrorFromErrno();
    close(master);
    return false;
  }
  makeRaw(slave);
  makeRaw(master);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  out->master = detail::addHandle(std::make_shared<TermiosPort>(master, slave));
  out->slaveName = name;
  return true;
}

bool ptyLineSettings(Handle master, Dcb* out) {
  auto port = std::dynamic_pointer_cast<TermiosPort>(detail::findHandle(master));
  if (!port || out == nullptr) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  *out = Dcb();
  return port->lineSettings(out);
}

}  // namespace plat
