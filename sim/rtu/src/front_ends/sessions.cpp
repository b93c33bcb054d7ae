// The byte side of the front ends: RtuLineSession (Modbus RTU) and TcpSession (Modbus/TCP).
#include "rtu_sim/sessions.h"

#include <algorithm>

#include "platform/clock.h"
#include "rtu_sim/crc.h"

namespace rtusim {
namespace {

// A pause this long ends a partial request on a serial line (a real RTU waits 3.5 characters).
constexpr std::uint32_t kFrameSilenceMs = 50;
// The largest Modbus RTU frame: 1 address byte, a PDU of up to 253 bytes and 2 check bytes.
constexpr std::size_t kMaxRtuFrame = 256;

// Why bytes left waiting for the rest of a request were dropped at a pause: a whole request
// behind bytes of no request (padding, noise) is named as such.
std::string pauseReason(const std::vector<std::uint8_t>& bytes) {
  const std::string pause =
      "ended by a pause of more than " + std::to_string(kFrameSilenceMs) + " ms";
  // Tries each later start that still leaves 4 bytes, the shortest frame. With 10 bytes waiting,
  // skip runs from 1 to 6, and the rest must match its check bytes right up to the end of the
  // input.
  for (std::size_t skip = 1; skip + 4 <= bytes.size(); ++skip) {
    if (crcMatches(bytes.data() + skip, bytes.size() - skip)) {
      return "a request behind " + std::to_string(skip) +
             " bytes of no request (padding or noise), " + pause;
    }
  }
  return "a partial request, " + pause;
}

// The signed difference stays right when the tick counter wraps. With due = 5 and now = 0xFFFFFFFB
// the difference is -10, so the answer is not due, where a plain now >= due would say it is. It
// holds for distances below 2^31 ms, about 24 days.
bool isDue(std::uint32_t due, std::uint32_t now) {
  return static_cast<std::int32_t>(now - due) >= 0;
}

}  // namespace

// Takes bytes strictly in queue order: a chunk at the front that is not due holds back those
// behind it, even if they are due. A chunk larger than the room left is split, and its rest keeps
// the same due time for the next call.
std::vector<std::uint8_t> Session::collect(std::size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::uint8_t> out;
  std::uint32_t now = plat::tickCount();
  while (!output_.empty() && out.size() < max && isDue(output_.front().due, now)) {
    Chunk& c = output_.front();
    std::size_t take = std::min(max - out.size(), c.bytes.size());
    out.insert(out.end(), c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(take));
    c.bytes.erase(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(take));
    if (c.bytes.empty()) output_.pop_front();
  }
  return out;
}

// Holds no lock while it sleeps, so another thread can feed the session meanwhile. It sleeps until
// the front chunk is due or the time is up, whichever is first. Asked for 8 bytes within 100 ms,
// with 5 due in 30 ms, it takes the 5 after 30 ms, waits out the other 70 and returns a short
// result.
std::vector<std::uint8_t> Session::collectWithin(std::size_t count, std::uint32_t timeoutMs) {
  std::uint32_t start = plat::tickCount();
  std::vector<std::uint8_t> out = collect(count);
  while (out.size() < count) {
    std::uint32_t elapsed = plat::tickCount() - start;
    if (elapsed >= timeoutMs) break;
    std::uint32_t wait = timeoutMs - elapsed;
    std::uint32_t due = 0;
    if (nextDue(&due)) {
      std::int32_t untilDue = static_cast<std::int32_t>(due - plat::tickCount());
      if (untilDue > 0)
        wait = std::min(wait, static_cast<std::uint32_t>(untilDue));
      else
        wait = 0;
    }
    if (wait > 0) plat::sleepMs(wait);
    std::vector<std::uint8_t> more = collect(count - out.size());
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// Counts every queued byte, including those of answers whose due time has not come.
std::size_t Session::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (const Chunk& c : output_) n += c.bytes.size();
  return n;
}

bool Session::nextDue(std::uint32_t* dueTick) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (output_.empty()) return false;
  *dueTick = output_.front().due;
  return true;
}

void Session::purge() {
  std::lock_guard<std::mutex> lock(mutex_);
  input_.clear();
  output_.clear();
}

// Unlike purge(), keeps answers that are still to come: a delayed answer has not reached the
// receiver yet, so clearing what has arrived must not remove it.
void Session::purgeArrived() {
  std::lock_guard<std::mutex> lock(mutex_);
  input_.clear();
  const std::uint32_t now = plat::tickCount();
  output_.erase(std::remove_if(output_.begin(), output_.end(),
                               [now](const Chunk& c) { return isDue(c.due, now); }),
                output_.end());
}

void Session::setClient(const std::string& client) {
  std::lock_guard<std::mutex> lock(mutex_);
  name_ += " " + client;
}

// The caller holds mutex_. The bytes are reported before they are cleared, and the whole input
// goes, not just one frame.
void Session::drop(const std::string& reason) {
  drop(reason, input_.data(), input_.size());
  input_.clear();
}

// Reports bytes that need not be in input_, and leaves input_ as it is.
void Session::drop(const std::string& reason, const std::uint8_t* bytes, std::size_t size) {
  model_.dropFrame(name_, reason, bytes, size);
}

bool Session::closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

// Takes no lock because deliver() and takeFrame() call it under the lock of feed(), and a
// std::mutex must not be locked twice by one thread.
void Session::markClosed() {
  closed_ = true;
}

void Session::queueAnswer(std::vector<std::uint8_t> bytes, std::uint32_t delayMs) {
  if (bytes.empty()) return;
  output_.push_back(Chunk{plat::tickCount() + delayMs, std::move(bytes)});
}

// The model has already processed the request, so a fault that withholds the answer does not undo
// the request's effects. Such an answer is neither counted nor logged.
void Session::deliver(const Outcome& outcome, std::vector<std::uint8_t> frame) {
  switch (outcome.fault.kind) {
    case FaultKind::kSilence:
    case FaultKind::kCarrierLost:
      return;
    case FaultKind::kCloseConnection:
      markClosed();
      return;
    default:
      break;
  }
  // Only a delay fault has its value read as milliseconds; any other answer is due at once.
  std::uint32_t delay = outcome.fault.kind == FaultKind::kDelay ? outcome.fault.value : 0;
  model_.countAnswer(outcome.station);
  model_.logFrame(name_, "tx", frame.data(), frame.size());
  queueAnswer(std::move(frame), delay);
}

void RtuLineSession::setLineSettings(std::uint32_t baud, int parity) {
  std::lock_guard<std::mutex> lock(mutex_);
  baud_ = baud;
  parity_ = parity;
}

// Does for a quiet line what feed() does when bytes return. The pause must exceed the limit: after
// exactly 50 ms the partial request is kept, after 51 ms it is dropped.
void RtuLineSession::endPausedRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!input_.empty() && plat::tickCount() - lastByteTick_ > kFrameSilenceMs) {
    drop(pauseReason(input_));
  }
}

void RtuLineSession::feed(const std::uint8_t* bytes, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (size == 0) return;
  std::uint32_t now = plat::tickCount();
  // Compared before lastByteTick_ is overwritten, otherwise the pause would always measure as
  // zero.
  if (!input_.empty() && now - lastByteTick_ > kFrameSilenceMs) {
    drop(pauseReason(input_));
  }
  lastByteTick_ = now;
  if (!model_.lineAccepted(baud_, parity_)) {
    // At another speed or parity the RTU's receiver sees only noise.
    const auto line = model_.requiredLine();
    // These bytes never entered input_, so they are passed to the overload that takes them
    // directly.
    drop("bytes at " + std::to_string(baud_) + " baud, parity " + std::to_string(parity_) +
             "; the RTU answers only at " + std::to_string(line.first) + " baud" +
             (line.second >= 0 ? ", parity " + std::to_string(line.second) : std::string()),
         bytes, size);
    return;
  }
  input_.insert(input_.end(), bytes, bytes + size);
  // One call may bring several requests, or the end of one and the start of the next, so frames
  // are taken until none is complete.
  while (takeFrame()) {
  }
}

// True means a frame was handled and another may follow. False means either that more bytes are
// needed, with the input kept, or that the input was dropped.
bool RtuLineSession::takeFrame() {
  if (input_.size() < 4) return false;
  std::size_t size = model_.rtuRequestSize(input_.data(), input_.size());
  if (size == 0) return false;
  if (size == kUnknownSize) {
    size = 0;
    // Without a length rule the shortest prefix with matching check bytes is taken as the request.
    // If none matches, the bytes wait for more until 256 have gathered, then all are dropped.
    for (std::size_t n = 4; n <= input_.size() && n <= kMaxRtuFrame; ++n) {
      if (crcMatches(input_.data(), n)) {
        size = n;
        break;
      }
    }
    if (size == 0) {
      if (input_.size() >= kMaxRtuFrame) {
        drop("no check bytes match within " + std::to_string(kMaxRtuFrame) + " bytes");
      }
      return false;
    }
  }
  if (size > kMaxRtuFrame) {
    drop("a request of " + std::to_string(size) + " bytes, longer than an RTU frame (" +
         std::to_string(kMaxRtuFrame) + ")");
    return false;
  }
  if (input_.size() < size) return false;
  if (!crcMatches(input_.data(), size)) {
    // Bytes that follow a whole request (padding, noise) stay in front of the next one and
    // spoil it: the reason says what the frame's length rule expected.
    drop("the check bytes of the " + std::to_string(size) +
         " bytes the function code makes a request of do not match (bytes before or after a "
         "request, such as padding, spoil it)");
    return false;
  }
  // Copied out before the erase, which would otherwise move the following bytes over the frame
  // being handled.
  std::vector<std::uint8_t> frame(input_.begin(),
                                  input_.begin() + static_cast<std::ptrdiff_t>(size));
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(size));
  handleFrame(frame.data(), frame.size());
  return true;
}

void RtuLineSession::handleFrame(const std::uint8_t* frame, std::size_t size) {
  model_.logFrame(name_, "rx", frame, size);
  // The PDU lies between the station byte and the 2 check bytes, hence size - 3: an 8-byte request
  // passes 5 bytes.
  Outcome outcome = model_.process(frame[0], frame + 1, size - 3, false);
  if (!outcome.answered) return;
  std::vector<std::uint8_t> answer{outcome.station};
  answer.insert(answer.end(), outcome.pdu.begin(), outcome.pdu.end());
  appendCrc(&answer);
  // The fault is applied after the check bytes are appended, so they are computed over the
  // unaltered answer.
  applyToRtuFrame(outcome.fault, &answer);
  deliver(outcome, std::move(answer));
}

void TcpSession::feed(const std::uint8_t* bytes, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  input_.insert(input_.end(), bytes, bytes + size);
  while (takeFrame()) {
  }
}

bool TcpSession::takeFrame() {
  // Seven bytes hold the header: transaction, protocol and length, 2 bytes each, then the unit.
  if (input_.size() < 7) return false;
  unsigned protocol = (input_[2] << 8) | input_[3];
  unsigned length = (input_[4] << 8) | input_[5];
  // The length counts the unit and the PDU, so 2 is a unit with a bare function code and 254 is a
  // unit with the largest PDU of 253 bytes.
  if (protocol != 0 || length < 2 || length > 254) {
    // Not Modbus/TCP: a server drops such a connection.
    drop("not Modbus/TCP (protocol " + std::to_string(protocol) + ", length " +
         std::to_string(length) + "): the connection is closed");
    markClosed();
    return false;
  }
  // The length field does not count the 6 bytes up to its own end. A length of 6 makes a frame of
  // 12 bytes, with a PDU of 5 from offset 7.
  std::size_t total = 6 + length;
  if (input_.size() < total) return false;
  std::vector<std::uint8_t> frame(input_.begin(),
                                  input_.begin() + static_cast<std::ptrdiff_t>(total));
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(total));
  model_.logFrame(name_, "rx", frame.data(), frame.size());
  std::uint8_t unit = frame[6];
  Outcome outcome = model_.process(unit, frame.data() + 7, length - 1, true);
  // True even without an answer, so that requests already waiting behind this one are still taken.
  if (!outcome.answered) return true;
  std::size_t answerLength = outcome.pdu.size() + 1;
  // The client's transaction bytes and unit are echoed so that it can match the answer to its
  // request. A PDU of 5 bytes gives the length bytes 0 and 6.
  std::vector<std::uint8_t> answer{frame[0],
                                   frame[1],
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(answerLength >> 8),
                                   static_cast<std::uint8_t>(answerLength & 0xFF),
                                   unit};
  answer.insert(answer.end(), outcome.pdu.begin(), outcome.pdu.end());
  applyToTcpFrame(outcome.fault, &answer);
  deliver(outcome, std::move(answer));
  return true;
}

}  // namespace rtusim
