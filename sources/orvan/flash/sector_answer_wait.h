// A longer wait for one answer: the RTU answers the flash block at a sector start only after the
// sector is erased. The wait is raised for that block's exchanges only, on every kind of handle,
// and nothing of it outlives them, whatever their outcome.
#pragma once

#include <cstdint>

#include "engine/request_engine.h"
#include "orvan.h"
#include "platform/serial.h"

namespace orvan {

// How long the answer to a block at a sector start is waited for.
constexpr std::uint32_t kSectorAnswerWaitMs = 3000;

// For its lifetime, exchanges on handle that pass options() wait at least kSectorAnswerWaitMs for
// an answer:
// - a serial port: its read time-outs are saved and set to that wait (OrvanSetTimeout), and the
//   saved ones are put back at the end (the port is the caller's: exchanges on one handle do not
//   overlap);
// - a lent channel: options() asks the engine to call the lender's read again until the asked
//   bytes are there or the wait has passed since the attempt's first read. Nothing process-wide
//   changes: the installed set stays as the caller lent it, for every thread;
// - a Modbus/TCP handle: nothing to do, the transport waits longer than that for every answer.
// The thread's last error is kept when the wait ends.
class SectorAnswerWait {
 public:
  explicit SectorAnswerWait(ComHandle handle);
  ~SectorAnswerWait();
  SectorAnswerWait(const SectorAnswerWait&) = delete;
  SectorAnswerWait& operator=(const SectorAnswerWait&) = delete;

  // False when a serial port's time-outs could not be read or set (last error: the system's).
  bool ok() const { return ok_; }
  // The options of the block's exchanges.
  ExchangeOptions options() const { return ExchangeOptions{kSectorAnswerWaitMs}; }

 private:
  ComHandle handle_;
  bool serial_ = false;
  bool ok_ = true;
  plat::CommTimeouts saved_;
};

}  // namespace orvan
