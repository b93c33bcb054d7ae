// The channel to the RTU: a serial port or a Modbus/TCP connection opened by the library, or,
// with --trace, the tool's own line lent to the library (see trace_channel.h).
#pragma once

#include <memory>
#include <ostream>

#include "exit_status.h"
#include "options.h"
#include "orvan.h"
#include "trace_channel.h"

namespace orvantool {

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sets the diagnostic log and the retries, then opens the channel. False with *failure set.
  bool Open(const ConnectionOptions& options, std::ostream& err, Failure* failure);
  ComHandle handle() const { return handle_; }
  // How the open channel waits for an answer.
  const AnswerWait& answerWait() const { return wait_; }

 private:
  ComHandle handle_ = ORVAN_INVALID_HANDLE;
  std::unique_ptr<FrameTracer> tracer_;
  std::unique_ptr<Wire> wire_;
  AnswerWait wait_;
};

}  // namespace orvantool
