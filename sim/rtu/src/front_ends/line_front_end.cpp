// LineFrontEnd: Modbus RTU on a serial device or on a pty that the front end creates.
#include "platform/last_error.h"
#include "platform/pty.h"
#include "rtu_sim/front_ends.h"

namespace rtusim {
namespace {

// Upper bound of one idle read. The loop looks at the stop flag only between steps, so stop() can
// wait about this long for the thread to notice it.
constexpr std::uint32_t kIdleWaitMs = 50;
constexpr std::uint32_t kDueWaitMs = 1;
constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

// "cannot open /dev/ttyS9: No such file or directory" (the system's words).
std::string errorText(const std::string& what) {
  return what + ": " + plat::systemErrorWords(plat::getLastError());
}

}  // namespace

// The thread is joined before the handle is closed, because step() reads and writes handle_ until
// run() returns.
LineFrontEnd::~LineFrontEnd() {
  stop();
  if (handle_ != plat::kInvalidHandle) plat::closeHandle(handle_);
}

// The session is created last, so a failed open leaves session_ empty and start() refuses to run.
// The pty's line settings are not known yet: readPtyPace() takes them when bytes arrive.
bool LineFrontEnd::openPty() {
  plat::PtyPair pair;
  if (!plat::openPtyPair(&pair)) {
    error_ = errorText("cannot create a pty");
    return false;
  }
  handle_ = pair.master;
  slaveName_ = pair.slaveName;
  pty_ = true;
  session_ = std::make_unique<RtuLineSession>(model_, "pty");
  session_->setClient(slaveName_);
  return true;
}

bool LineFrontEnd::openDevice(const std::string& name, std::uint32_t baud, int parity, int dataBits,
                              int stopBits) {
  handle_ = plat::openSerial(name.c_str());
  if (handle_ == plat::kInvalidHandle) {
    error_ = errorText("cannot open " + name);
    return false;
  }
  // The current state is read first, so that fields not set below keep the values the device had.
  plat::Dcb dcb;
  plat::getCommState(handle_, &dcb);
  dcb.baudRate = baud;
  dcb.parity = static_cast<std::uint8_t>(parity);
  dcb.fParity = parity != 0;
  dcb.byteSize = static_cast<std::uint8_t>(dataBits);
  dcb.stopBits = stopBits == 1 ? plat::kOneStopBit : plat::kTwoStopBits;
  if (!plat::setCommState(handle_, dcb)) {
    error_ = errorText("the settings of " + name + " are refused");
    plat::closeHandle(handle_);
    // Marks the handle as gone, otherwise the destructor would close it a second time.
    handle_ = plat::kInvalidHandle;
    return false;
  }
  session_ = std::make_unique<RtuLineSession>(model_, "serial");
  session_->setClient(name);
  session_->setLineSettings(baud, parity);
  // Kept even when pacing is off, so that a later setPaced(true) can use it without opening the
  // device again.
  deviceCharNs_ = rtusim::characterTimeNs(baud, bitsPerCharacter(dataBits, parity, stopBits));
  if (paced_) pacer_.setCharacterTimeNs(deviceCharNs_);
  return true;
}

// On a pty the character time is set to 0 here even when paced. The real value follows from
// readPtyPace() once the client's settings can be read.
void LineFrontEnd::setPaced(bool paced, int ptyParity) {
  paced_ = paced;
  ptyParity_ = ptyParity;
  pacer_.setCharacterTimeNs(paced && !pty_ ? deviceCharNs_ : 0);
}

void LineFrontEnd::readPtyPace() {
  plat::Dcb seen;
  if (!plat::ptyLineSettings(handle_, &seen)) return;
  session_->setLineSettings(seen.baudRate, -1);
  if (!paced_) return;
  // The parity seen on the pty wins. ptyParity_ stands in only when the pty reports none, and it
  // changes the bits per character and so the pace, not the session's settings.
  const int parity = seen.parity != plat::kNoParity ? seen.parity : ptyParity_;
  const int stopBits = seen.stopBits == plat::kOneStopBit ? 1 : 2;
  pacer_.setCharacterTimeNs(
      rtusim::characterTimeNs(seen.baudRate, bitsPerCharacter(seen.byteSize, parity, stopBits)));
}

void LineFrontEnd::send(const std::vector<std::uint8_t>& bytes) {
  pacer_.send(bytes.data(), bytes.size(), [this](const std::uint8_t* b, std::size_t n) {
    std::uint32_t written = 0;
    plat::writeFile(handle_, b, static_cast<std::uint32_t>(n), &written, nullptr);
  });
}

bool LineFrontEnd::start() {
  if (!session_) return false;
  // Cleared before the thread exists, since run() would return at once on a flag left by an
  // earlier stop().
  stop_ = false;
  thread_ = std::thread([this] { run(stop_); });
  return true;
}

void LineFrontEnd::run(const std::atomic<bool>& stopFlag) {
  while (!stopFlag) step(kIdleWaitMs);
}

void LineFrontEnd::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void LineFrontEnd::step(std::uint32_t waitMs) {
  // pending() also counts answers that are not due yet, so a delayed answer is polled for every
  // millisecond instead of leaving up to 50 ms late.
  if (session_->pending() > 0) waitMs = kDueWaitMs;
  // Return with whatever has arrived, or after waitMs without a byte.
  plat::CommTimeouts t;
  t.readIntervalTimeout = kMaxDword;
  t.readTotalTimeoutMultiplier = kMaxDword;
  t.readTotalTimeoutConstant = waitMs;
  plat::setCommTimeouts(handle_, t);
  std::uint8_t buffer[512];
  std::uint32_t got = 0;
  if (plat::readFile(handle_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    // Must come before feed(), which checks the session's baud rate and parity before it accepts
    // the bytes.
    if (pty_) readPtyPace();
    session_->feed(buffer, got);
  } else {
    // A quiet line: a partial request is dropped (and logged) now, not when bytes come again.
    session_->endPausedRequest();
  }
  // Runs on every step, with or without new input, because a delayed answer becomes due while the
  // line is quiet.
  std::vector<std::uint8_t> out = session_->collect();
  // Paced, the answer leaves byte by byte at the line's speed; meanwhile the line is busy.
  if (!out.empty()) send(out);
}

}  // namespace rtusim
