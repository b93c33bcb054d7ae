// The simulated RTUs: one place that holds every station's state, the function handlers and the
// faults a test asked for. Front ends (pty, serial port, Modbus/TCP, lent channel, fake serial
// port) only move bytes; they hand whole request PDUs to RtuModel::process().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "rtu_sim/faults.h"

namespace rtusim {

constexpr std::size_t kSpaceSize = 65536;
constexpr std::size_t kUnknownSize = SIZE_MAX;

// Modbus exception codes (the RTUs add 0x80..0x84 of their own).
enum ExceptionCode : std::uint8_t {
  kIllegalFunction = 1,
  kIllegalDataAddress = 2,
  kIllegalDataValue = 3,
  kSlaveDeviceFailure = 4,
};

// One RTU: its station address and its bit and register spaces.
struct Station {
  explicit Station(std::uint8_t addr)
      : address(addr), bits(kSpaceSize, 0), registers(kSpaceSize, 0) {}
  std::uint8_t address;
  std::vector<std::uint8_t> bits;  // 0 or 1 per bit
  std::vector<std::uint16_t> registers;
  std::uint64_t requests = 0;  // requests this station received (answered or not)
  std::uint64_t answers = 0;   // answers a front end sent for it
  std::uint64_t faults = 0;    // requests that took a queued fault
  // Frames dropped as garbled whose first byte is this station's address, by the reason.
  std::map<std::string, std::uint64_t> dropped;
  // Silent: requests to it are counted and carried out by nobody, and nothing is answered (as an
  // RTU that is switched off); set and cleared at run time (the program's control channel).
  bool silent = false;

  // State of the functions beyond the standard ones (variables, alerts, log-on, ...): one object
  // per type T, made on first use. Reach it under the model's lock: in a handler or through
  // RtuModel::withStation().
  template <class T>
  T& state() {
    std::shared_ptr<void>& slot = states[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  std::map<std::type_index, std::shared_ptr<void>> states;
};

// A request as the handlers see it: the function code and the bytes after it (no address, no
// check bytes).
struct Request {
  std::uint8_t station = 0;
  std::uint8_t function = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The answer PDU: function code (bit 0x80 set for an exception) and data.
using Pdu = std::vector<std::uint8_t>;
Pdu exceptionPdu(std::uint8_t function, std::uint8_t code);

// A function code's behaviour. requestSize tells a serial front end how long the whole RTU frame
// is (address, function, data, check bytes) once `have` bytes of it are there, or 0 when more bytes
// are needed to know; without it (kUnknownSize) the frame ends where the check bytes first match.
struct FunctionHandler {
  std::function<Pdu(Station&, const Request&)> handle;
  std::function<std::size_t(const std::uint8_t* frame, std::size_t have)> requestSize;
};

// What the model did with one request.
struct Outcome {
  bool answered = false;     // false: no station of ours was addressed
  std::uint8_t station = 0;  // address the answer carries
  Pdu pdu;
  Fault fault;  // the fault to apply to the answer's bytes (kind None: none)
};

// A line in the frame log: "rx" for a request, "tx" for an answer, with the front end's name.
using FrameLog = std::function<void(const std::string& frontEnd, const char* direction,
                                    const std::uint8_t* bytes, std::size_t size)>;
// A line about something an RTU did beyond answering (an acknowledgement of its alarms), in the
// frame log's stream.
using EventLog = std::function<void(const std::string& line)>;

class RtuModel {
 public:
  RtuModel();
  RtuModel(const RtuModel&) = delete;
  RtuModel& operator=(const RtuModel&) = delete;

  // Adds a station (or returns the one with that address).
  Station& addStation(std::uint8_t address);
  // nullptr when there is no such station.
  Station* station(std::uint8_t address);
  std::vector<std::uint8_t> stationAddresses();

  // Replaces the behaviour of a function code (the standard ones are installed at construction).
  void setHandler(std::uint8_t function, FunctionHandler handler);
  // The behaviour of a function code (empty when it has none), for a handler that extends it.
  FunctionHandler handler(std::uint8_t function);
  // The RTU frame size for the serial front ends (see FunctionHandler::requestSize): 0 when more
  // bytes are needed, kUnknownSize when the function code has no size rule.
  std::size_t rtuRequestSize(const std::uint8_t* frame, std::size_t have);

  // Runs one request. Station 0 (and 255 on Modbus/TCP, the "this device" unit) is answered by
  // the first station when answerAnyStation is on. Takes the next queued fault.
  Outcome process(std::uint8_t station, const std::uint8_t* pdu, std::size_t size, bool tcp);

  // From a handler: the answer to the request being handled goes out ms later (on the process
  // clock), as a slow operation of the RTU (a flash sector erase) makes it. Adds to a delay fault;
  // another fault of the same request keeps its own effect.
  void delayAnswer(std::uint32_t ms);

  // Faults: queued ones apply to the next requests in order; see faults.h.
  void injectFault(const Fault& fault, int times = 1);
  void clearFaults();

  // Carrier seen through the lent channel's and the fake port's modem status.
  void setCarrier(bool present);
  bool carrier();

  // Station 0 requests are answered by the first station (the address of that station).
  void setAnswerAnyStation(bool on);

  // Line settings the stations answer at (0: any). A front end that sees other settings treats the
  // bytes as noise.
  void setRequiredLine(std::uint32_t baud, int parity);
  // The line settings set by setRequiredLine (0 and -1: any).
  std::pair<std::uint32_t, int> requiredLine();
  bool lineAccepted(std::uint32_t baud, int parity);

  // Counters for tests: valid request frames seen on every front end, and garbled frames.
  std::uint64_t requestsSeen();
  std::uint64_t garbledFrames();
  void countGarbled();
  void resetCounters();
  // A front end dropped bytes as garbled: counted (for the station their first byte names, else
  // as unaddressed) with the reason, and shown in the event log as
  // "drop FRONTEND HEX... (REASON)".
  void dropFrame(const std::string& frontEnd, const std::string& reason, const std::uint8_t* bytes,
                 std::size_t size);
  // An answer for the station went out.
  void countAnswer(std::uint8_t station);
  // Dropped frames no station of ours was named in, by the reason.
  std::map<std::string, std::uint64_t> unaddressedDrops();

  void setFrameLog(FrameLog log);
  void logFrame(const std::string& frontEnd, const char* direction, const std::uint8_t* bytes,
                std::size_t size);
  void setEventLog(EventLog log);
  void logEvent(const std::string& line);

  // Direct access to the state for tests and the program's options (holds the model's lock).
  void withStation(std::uint8_t address, const std::function<void(Station&)>& action);

 private:
  Fault takeFault();
  Station* answeringStation(std::uint8_t address, bool tcp);

  std::recursive_mutex mutex_;
  std::map<std::uint8_t, std::unique_ptr<Station>> stations_;
  std::map<std::uint8_t, FunctionHandler> handlers_;
  std::deque<std::pair<Fault, int>> faults_;
  bool carrier_ = true;
  bool answerAny_ = true;
  std::uint32_t requiredBaud_ = 0;
  int requiredParity_ = -1;
  std::uint64_t requests_ = 0;
  std::uint64_t garbled_ = 0;
  std::map<std::string, std::uint64_t> unaddressed_;
  std::uint32_t answerDelay_ = 0;  // asked by the handler of the request being processed
  FrameLog log_;
  EventLog eventLog_;
};

// Installs the handlers of function codes 1, 2, 3, 4, 5, 6, 15 and 16.
void installStandardFunctions(RtuModel& model);
// Installs the Zelk functions over the standard ones (zelk_functions.cpp).
void installZelkFunctions(RtuModel& model);

}  // namespace rtusim
