// Opening the channel to the RTU.
#include "connection.h"

namespace orvantool {
namespace {

// The library's answer time-out of its own Modbus/TCP connections (one attempt).
constexpr std::uint32_t kLibraryTcpAnswerMs = 5000;

// The cast only changes the type to the unsigned one that AnswerWait holds; the range of the
// station is not checked here.
std::uint32_t Station(const ConnectionOptions& options) {
  return static_cast<std::uint32_t>(options.station);
}

}  // namespace

// A lent wire has to be taken back from the library before it is destroyed, or the library would
// be left with a channel that is gone. A handle the library opened itself is closed through the
// library instead. If nothing was opened, neither branch runs.
Connection::~Connection() {
  if (wire_) {
    TakeBackWire();
    wire_.reset();
  } else if (handle_ != ORVAN_INVALID_HANDLE) {
    OrvanCloseCom(handle_);
  }
}

bool Connection::Open(const ConnectionOptions& options, std::ostream& err, Failure* failure) {
  if (options.serial.empty() && options.tcp.empty()) {
    *failure = Failure{kExitUsage, "no RTU given: use --serial DEV or --tcp HOST[:PORT]"};
    return false;
  }
  if (!options.logFile.empty() && (OrvanSetDiagnosticFilename(options.logFile.c_str()) == 0 ||
                                   OrvanSetDiagnosticMode(2) == 0)) {
    *failure = LastFailure("cannot use log file " + options.logFile);
    failure->status = kExitLocal;
    return false;
  }
  // Zero leaves the library's own count in place. The waits recorded below with
  // OrvanGetNumberOfRetries read the count back, so a "no answer" message tells the number in
  // force.
  if (options.retries != 0) OrvanSetNumberOfRetries(options.retries);
  // The library's Modbus/TCP connection waits its own 5 s: a time-out given for Modbus/TCP is
  // kept by the tool's own connection, lent to the library as with --trace.
  if (options.trace || (options.serial.empty() && options.timeoutGiven)) {
    tracer_ = std::make_unique<FrameTracer>(err, options.trace);
    wire_ = options.serial.empty() ? OpenTcpWire(options, tracer_.get(), failure)
                                   : OpenSerialWire(options, tracer_.get(), failure);
    if (!wire_) return false;
    handle_ = LendWire(wire_.get());
    if (handle_ == ORVAN_INVALID_HANDLE) {
      *failure = LastFailure("cannot lend the traced channel");
      wire_.reset();
      return false;
    }
    wait_ = AnswerWait{Station(options), OrvanGetNumberOfRetries(), options.timeoutMs};
    return true;
  }
  // Serial wins when both --serial and --tcp are given, here as in the choice of the wire above.
  if (!options.serial.empty()) {
    handle_ = OrvanOpenCom(options.serial.c_str(), options.baud, options.parity[0],
                           options.dataBits, options.stopBits);
    // Both values count as failure, and 0 is turned into ORVAN_INVALID_HANDLE because the
    // destructor closes any other value.
    if (handle_ == ORVAN_INVALID_HANDLE || handle_ == 0) {
      *failure = LastFailure("cannot open " + options.serial);
      handle_ = ORVAN_INVALID_HANDLE;
      return false;
    }
    // On this failure handle_ stays set, so the destructor still closes the port.
    if (OrvanSetTimeout(handle_, options.timeoutMs) == 0) {
      *failure = LastFailure("cannot set the time-out of " + options.serial);
      return false;
    }
    wait_ = AnswerWait{Station(options), OrvanGetNumberOfRetries(), options.timeoutMs};
    return true;
  }
  handle_ = OrvanOpenCom(options.tcp.c_str(), 0, 0, 0, 0);
  if (handle_ == ORVAN_INVALID_HANDLE || handle_ == 0) {
    // The code is kept so the status can be changed after the message is built: the only user text
    // in this call is HOST[:PORT], so a refused argument means a bad command line.
    const std::uint32_t code = LastOrvanError();
    *failure = FailureOf("cannot connect to " + options.tcp, code);
    if (code == ORVAN_E_INVALID_ARGUMENT) failure->status = kExitUsage;
    handle_ = ORVAN_INVALID_HANDLE;
    return false;
  }
  // One try of 5000 ms is recorded whatever --retries says, so a silent RTU is reported "after 1
  // try (time-out 5000 ms)".
  wait_ = AnswerWait{Station(options), 1, kLibraryTcpAnswerMs};
  return true;
}

}  // namespace orvantool
