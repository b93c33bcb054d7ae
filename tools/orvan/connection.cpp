// Opening the channel to the RTU.
#include "connection.h"

namespace orvantool {

// With a traced line the handle stands for the lent wire, so it is not closed here: the wire is
// taken back first and only then destroyed, or the library would still refer to a dead object.
// Otherwise the library opened the handle and closes it.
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
  // The log is set up before the channel so that opening it can be logged. Whatever status the
  // library's error maps to, a log file failure is reported as local.
  if (!options.logFile.empty() && (OrvanSetDiagnosticFilename(options.logFile.c_str()) == 0 ||
                                   OrvanSetDiagnosticMode(2) == 0)) {
    *failure = LastFailure("cannot use log file " + options.logFile);
    failure->status = kExitLocal;
    return false;
  }
  // Zero leaves the library's own number of retries in force.
  if (options.retries != 0) OrvanSetNumberOfRetries(options.retries);
  if (options.trace) {
    tracer_ = std::make_unique<FrameTracer>(err);
    wire_ = options.serial.empty() ? OpenTcpWire(options, tracer_.get(), failure)
                                   : OpenSerialWire(options, tracer_.get(), failure);
    if (!wire_) return false;
    handle_ = LendWire(wire_.get());
    if (handle_ == ORVAN_INVALID_HANDLE) {
      *failure = LastFailure("cannot lend the traced channel");
      // Dropped at once because the wire was not lent; if it were kept, the destructor would try
      // to take it back.
      wire_.reset();
      return false;
    }
    return true;
  }
  if (!options.serial.empty()) {
    handle_ = OrvanOpenCom(options.serial.c_str(), options.baud, options.parity[0],
                           options.dataBits, options.stopBits);
    // Zero is treated as a failure too, and turned into the invalid handle so that the destructor
    // closes nothing.
    if (handle_ == ORVAN_INVALID_HANDLE || handle_ == 0) {
      *failure = LastFailure("cannot open " + options.serial);
      handle_ = ORVAN_INVALID_HANDLE;
      return false;
    }
    if (OrvanSetTimeout(handle_, options.timeoutMs) == 0) {
      *failure = LastFailure("cannot set the time-out of " + options.serial);
      // The port is open at this point; the handle is kept, so the destructor closes it.
      return false;
    }
    return true;
  }
  handle_ = OrvanOpenCom(options.tcp.c_str(), 0, 0, 0, 0);
  if (handle_ == ORVAN_INVALID_HANDLE || handle_ == 0) {
    // The code is read once and used for both the message and the test below. An invalid argument
    // here comes from the given address, so it counts as a usage error rather than a failed
    // connection.
    const std::uint32_t code = LastOrvanError();
    *failure = FailureOf("cannot connect to " + options.tcp, code);
    if (code == ORVAN_E_INVALID_ARGUMENT) failure->status = kExitUsage;
    handle_ = ORVAN_INVALID_HANDLE;
    return false;
  }
  return true;
}

}  // namespace orvantool
