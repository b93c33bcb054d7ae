// A longer wait for one answer: the RTU answers the flash block at a sector start only after the
// sector is erased. The wait is raised on every kind of handle and put back afterwards, whatever
// the outcome of the exchange.
#pragma once

#include <cstdint>

#include "orvan.h"
#include "platform/serial.h"

namespace orvan {

// How long the answer to a block at a sector start is waited for.
constexpr std::uint32_t kSectorAnswerWaitMs = 3000;

// For its lifetime, exchanges on handle wait at least kSectorAnswerWaitMs for an answer:
// - a serial port: its read time-outs are saved and set to that wait (OrvanSetTimeout), and the
//   saved ones are put back at the end;
// - a Modbus/TCP handle: nothing to do, the transport waits longer than that for every answer;
// - a lent channel: while it lasts, the installed set's read function is called again until the
//   asked bytes are there or the wait has passed since the first read of the attempt (the
//   lender's own read decides how long each call waits); the lender's set is put back at the end.
// The thread's last error is kept when the wait ends.
class SectorAnswerWait {
 public:
  explicit SectorAnswerWait(ComHandle handle);
  ~SectorAnswerWait();
  SectorAnswerWait(const SectorAnswerWait&) = delete;
  SectorAnswerWait& operator=(const SectorAnswerWait&) = delete;

  // False when a serial port's time-outs could not be read or set (last error: the system's).
  bool ok() const { return ok_; }

 private:
  enum class Kind { kNone, kSerial, kLent };
  ComHandle handle_;
  Kind kind_ = Kind::kNone;
  bool ok_ = true;
  plat::CommTimeouts saved_;
};

}  // namespace orvan
