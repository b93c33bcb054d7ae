// PacedRelay: the master's pty to the simulator's pty with requests at UART timing.
#include "paced_relay.h"

namespace bench {
namespace {

// Two threads carry the bytes, one for each direction, and share the two pty handles and the stop
// flag. The request thread adopts the master's current line speed before it hands each chunk to
// the pacer, which writes to the simulator's pty. The answer thread copies back without pacing.
// Both use short read time-outs, so an idle line still lets them notice a stop.
constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

// Reads return what has arrived, or after waitMs without a byte.
void anyByteTimeouts(plat::Handle h, std::uint32_t waitMs) {
  plat::CommTimeouts t;
  t.readIntervalTimeout = kMaxDword;
  t.readTotalTimeoutMultiplier = kMaxDword;
  t.readTotalTimeoutConstant = waitMs;
  plat::setCommTimeouts(h, t);
}

void writeAll(plat::Handle h, const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t written = 0;
  plat::writeFile(h, bytes, static_cast<std::uint32_t>(size), &written, nullptr);
}

}  // namespace

PacedRelay::~PacedRelay() {
  // The threads use both handles, so they must be joined before either is closed.
  stop();
  if (simulator_ != plat::kInvalidHandle) plat::closeHandle(simulator_);
  if (pair_.master != plat::kInvalidHandle) plat::closeHandle(pair_.master);
}

bool PacedRelay::open(const std::string& simulatorPty, int parity) {
  parity_ = parity;
  if (!plat::openPtyPair(&pair_)) return false;
  simulator_ = plat::openSerial(simulatorPty.c_str());
  if (simulator_ == plat::kInvalidHandle) return false;
  // 20 ms bounds how long an idle thread takes to see stop_, and so how long stop() waits in join.
  anyByteTimeouts(pair_.master, 20);
  anyByteTimeouts(simulator_, 20);
  requests_ = std::thread([this] { requests(); });
  answers_ = std::thread([this] { answers(); });
  return true;
}

void PacedRelay::stop() {
  stop_ = true;
  if (requests_.joinable()) requests_.join();
  if (answers_.joinable()) answers_.join();
}

// The master's speed goes on to the simulator's pty (it answers at the speed it sees) and sets
// the pace of the requests.
void PacedRelay::followSpeed() {
  plat::Dcb seen;
  if (!plat::ptyLineSettings(pair_.master, &seen) || seen.baudRate == baud_) return;
  baud_ = seen.baudRate;
  plat::Dcb dcb;
  // Starting from the current state keeps the settings that are not overwritten below.
  plat::getCommState(simulator_, &dcb);
  dcb.baudRate = seen.baudRate;
  dcb.byteSize = seen.byteSize;
  dcb.stopBits = seen.stopBits;
  plat::setCommState(simulator_, dcb);
  // A parity seen on the pty wins; otherwise the one given to open() counts. With 8 data bits,
  // even parity and one stop bit, a character has 11 bits, about 573 us at 19200 baud.
  const int parity = seen.parity != plat::kNoParity ? seen.parity : parity_;
  const int stopBits = seen.stopBits == plat::kOneStopBit ? 1 : 2;
  charNs_ =
      rtusim::characterTimeNs(baud_, rtusim::bitsPerCharacter(seen.byteSize, parity, stopBits));
  pacer_.setCharacterTimeNs(charNs_);
}

void PacedRelay::requests() {
  std::uint8_t buffer[512];
  while (!stop_) {
    std::uint32_t got = 0;
    if (!plat::readFile(pair_.master, buffer, sizeof buffer, &got, nullptr) || got == 0) continue;
    // Must precede send(), so that even the first bytes go out at the master's speed.
    followSpeed();
    pacer_.send(buffer, got,
                [this](const std::uint8_t* b, std::size_t n) { writeAll(simulator_, b, n); });
  }
}

void PacedRelay::answers() {
  std::uint8_t buffer[512];
  while (!stop_) {
    std::uint32_t got = 0;
    if (!plat::readFile(simulator_, buffer, sizeof buffer, &got, nullptr) || got == 0) continue;
    writeAll(pair_.master, buffer, got);
  }
}

}  // namespace bench
