// RtuModel: the stations, the function handlers, the fault queue and the counters.
#include "rtu_sim/model.h"

#include <cstdio>

#include "rtu_sim/crc.h"

namespace rtusim {

// Turns request PDUs into answers and keeps what the simulated stations share: handlers, queued
// faults, line settings and counters. A request enters through process(), which picks the station,
// takes one queued fault and runs the handler registered for the function code; the returned
// Outcome tells the caller what to send and how to spoil it. One recursive mutex guards this
// state, because handlers run inside process() and call back into methods that lock it again.
// answeringStation() and takeFault() take no lock and rely on their caller holding it.
Pdu exceptionPdu(std::uint8_t function, std::uint8_t code) {
  return Pdu{static_cast<std::uint8_t>(function | 0x80), code};
}

// setHandler() overwrites, so the install order matters: what comes second can replace a standard
// handler, or wrap it after fetching it with handler().
RtuModel::RtuModel() {
  installStandardFunctions(*this);
  installZelkFunctions(*this);
}

// Finds or creates: a known address gives back the existing station with its data intact. Each
// station sits behind its own pointer, so the reference stays good when the map grows, but the
// lock is gone on return.
Station& RtuModel::addStation(std::uint8_t address) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto& slot = stations_[address];
  if (!slot) slot = std::make_unique<Station>(address);
  return *slot;
}

// Unlike addStation(), an unknown address creates nothing and gives null.
Station* RtuModel::station(std::uint8_t address) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = stations_.find(address);
  return it == stations_.end() ? nullptr : it->second.get();
}

std::vector<std::uint8_t> RtuModel::stationAddresses() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::uint8_t> out;
  for (auto& s : stations_) out.push_back(s.first);
  return out;
}

void RtuModel::setHandler(std::uint8_t function, FunctionHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  handlers_[function] = std::move(handler);
}

// Returns a copy, so a wrapper can keep the old handler after setHandler() has replaced it. An
// unregistered function gives an empty one, which process() answers with kIllegalFunction.
FunctionHandler RtuModel::handler(std::uint8_t function) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handlers_.find(function);
  return it == handlers_.end() ? FunctionHandler{} : it->second;
}

// Zero means too few bytes to tell, since the function code is the second byte. kUnknownSize means
// no handler or no size rule, as for loader commands, whose end is found by the check bytes.
std::size_t RtuModel::rtuRequestSize(const std::uint8_t* frame, std::size_t have) {
  if (have < 2) return 0;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handlers_.find(frame[1]);
  if (it == handlers_.end() || !it->second.requestSize) return kUnknownSize;
  return it->second.requestSize(frame, have);
}

Station* RtuModel::answeringStation(std::uint8_t address, bool tcp) {
  if (address == 0 || (tcp && address == 255)) {
    if (!answerAny_ || stations_.empty()) return nullptr;
    if (tcp && address == 255 && stations_.count(255)) return stations_[255].get();
    return stations_.begin()->second.get();
  }
  auto it = stations_.find(address);
  return it == stations_.end() ? nullptr : it->second.get();
}

Outcome RtuModel::process(std::uint8_t address, const std::uint8_t* pdu, std::size_t size,
                          bool tcp) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Outcome out;
  ++requests_;
  Station* st = answeringStation(address, tcp);
  if (!st || size < 1) return out;
  ++st->requests;
  // A silent station counts the request but leaves before takeFault(), so a queued fault waits for
  // a request that will be answered.
  if (st->silent) return out;
  out.answered = true;
  out.station = st->address;
  out.fault = takeFault();
  if (out.fault.kind != FaultKind::kNone) ++st->faults;
  std::uint8_t function = pdu[0];
  // The handler is skipped, so the request changes nothing in the station; the fault's value
  // becomes the exception code.
  if (out.fault.kind == FaultKind::kException) {
    out.pdu = exceptionPdu(function, static_cast<std::uint8_t>(out.fault.value));
    return out;
  }
  // The request is still carried out and its answer returned. The carrier then stays off until
  // setCarrier(true).
  if (out.fault.kind == FaultKind::kCarrierLost) carrier_ = false;
  Request request{st->address, function, pdu + 1, size - 1};
  auto it = handlers_.find(function);
  // Cleared before the handler runs, because delayAnswer() adds to it and an earlier request's
  // delay would otherwise carry over.
  answerDelay_ = 0;
  if (it == handlers_.end() || !it->second.handle) {
    out.pdu = exceptionPdu(function, kIllegalFunction);
  } else {
    out.pdu = it->second.handle(*st, request);
  }
  // Without a queued fault the kind becomes kDelay here, so that the next line can add the
  // handler's delay. A queued delay of 200 and delayAnswer(50) give 250; any other kind of fault
  // keeps its value and the handler's delay is dropped.
  if (answerDelay_ != 0 && out.fault.kind == FaultKind::kNone) out.fault.kind = FaultKind::kDelay;
  if (answerDelay_ != 0 && out.fault.kind == FaultKind::kDelay) out.fault.value += answerDelay_;
  return out;
}

void RtuModel::delayAnswer(std::uint32_t ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  answerDelay_ += ms;
}

// A negative count makes a fault that is never used up: it stays at the front and holds back those
// queued behind it until clearFaults().
void RtuModel::injectFault(const Fault& fault, int times) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (times == 0) return;
  faults_.emplace_back(fault, times);
}

void RtuModel::clearFaults() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  faults_.clear();
}

Fault RtuModel::takeFault() {
  if (faults_.empty()) return Fault{};
  auto& front = faults_.front();
  Fault f = front.first;
  // A count of 2 serves the fault twice and removes it on the second; a negative count is not
  // touched.
  if (front.second > 0 && --front.second == 0) faults_.pop_front();
  return f;
}

void RtuModel::setCarrier(bool present) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  carrier_ = present;
}

bool RtuModel::carrier() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return carrier_;
}

void RtuModel::setAnswerAnyStation(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  answerAny_ = on;
}

void RtuModel::setRequiredLine(std::uint32_t baud, int parity) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  requiredBaud_ = baud;
  requiredParity_ = parity;
}

std::pair<std::uint32_t, int> RtuModel::requiredLine() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return {requiredBaud_, requiredParity_};
}

// A required baud of 0 or a negative required parity means no demand, and a negative parity from
// the caller also passes. With 9600 and -1 required, 9600 is accepted with whatever parity and
// 19200 is refused.
bool RtuModel::lineAccepted(std::uint32_t baud, int parity) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (requiredBaud_ != 0 && baud != requiredBaud_) return false;
  if (requiredParity_ >= 0 && parity >= 0 && parity != requiredParity_) return false;
  return true;
}

std::uint64_t RtuModel::requestsSeen() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return requests_;
}

std::uint64_t RtuModel::garbledFrames() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return garbled_;
}

void RtuModel::countGarbled() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++garbled_;
}

// Only counts are cleared: stations, their data, queued faults and line settings stay.
void RtuModel::resetCounters() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  requests_ = 0;
  garbled_ = 0;
  unaddressed_.clear();
  for (auto& s : stations_) {
    s.second->requests = s.second->answers = s.second->faults = 0;
    s.second->dropped.clear();
  }
}

void RtuModel::dropFrame(const std::string& frontEnd, const std::string& reason,
                         const std::uint8_t* bytes, std::size_t size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++garbled_;
  // The first byte is taken as the address even though the frame is bad, so the drop is charged to
  // that station if it exists. An empty frame or an unknown address counts as unaddressed.
  auto it = size > 0 ? stations_.find(bytes[0]) : stations_.end();
  ++(it != stations_.end() ? it->second->dropped : unaddressed_)[reason];
  if (!eventLog_) return;
  std::string line = "drop " + frontEnd;
  // Room for a blank, two hex digits and the terminating zero, as in " 0A".
  char hex[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    line += hex;
  }
  eventLog_(line + " (" + reason + ")");
}

void RtuModel::countAnswer(std::uint8_t station) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = stations_.find(station);
  if (it != stations_.end()) ++it->second->answers;
}

std::map<std::string, std::uint64_t> RtuModel::unaddressedDrops() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return unaddressed_;
}

void RtuModel::setFrameLog(FrameLog log) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_ = std::move(log);
}

// The callback runs with the model locked, so it must not wait for a thread that needs the model.
void RtuModel::logFrame(const std::string& frontEnd, const char* direction,
                        const std::uint8_t* bytes, std::size_t size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (log_) log_(frontEnd, direction, bytes, size);
}

void RtuModel::setEventLog(EventLog log) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  eventLog_ = std::move(log);
}

void RtuModel::logEvent(const std::string& line) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (eventLog_) eventLog_(line);
}

// The lock is held for the whole action, so no request sees its changes half made, and the action
// may itself call the model. An unknown address is created first.
void RtuModel::withStation(std::uint8_t address, const std::function<void(Station&)>& action) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  action(addStation(address));
}

}  // namespace rtusim
