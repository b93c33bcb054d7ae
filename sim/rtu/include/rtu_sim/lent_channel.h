// The in-process front end: a serial line to the model that a test lends to the library through
// an AlternateCommApiSet (ReadFile, WriteFile, PurgeComm and GetCommModemStatus shaped functions).
#pragma once

#include <atomic>
#include <cstdint>

#include "orvan.h"
#include "rtu_sim/sessions.h"

namespace rtusim {

class LentChannel {
 public:
  // How the channel completes reads and writes that come with an OVERLAPPED record.
  enum class OverlappedMode {
    kImmediate,  // complete before returning, result nonzero
    kPending,    // return 0 with ERROR_IO_PENDING, the operation already complete (event set)
    kNever,      // return 0 with ERROR_IO_PENDING and never complete
  };

  // handle: the value the caller passes to the library as its ComHandle.
  explicit LentChannel(RtuModel& model, ComHandle handle = 0x4C454E54u);
  ~LentChannel();
  LentChannel(const LentChannel&) = delete;
  LentChannel& operator=(const LentChannel&) = delete;

  ComHandle handle() const { return handle_; }
  // The record to install; pfnPurgeComm / pfnGetCommModemStatus can be left out (null).
  AlternateCommApiSet apiSet(bool withPurge = true, bool withModemStatus = true) const;
  // How long a read waits for the asked bytes, on the injectable clock (default 1000 ms).
  void setReadTimeout(std::uint32_t ms) { readTimeout_ = ms; }
  void setOverlappedMode(OverlappedMode mode) { overlappedMode_ = mode; }

  RtuLineSession& session() { return session_; }
  // Calls seen, for tests.
  int writes() const { return writes_; }
  int reads() const { return reads_; }
  int purges() const { return purges_; }
  int statusQueries() const { return statusQueries_; }

 private:
  static LentChannel* find(ComHandle handle);
  static OrvanBool ORVAN_API readFile(ComHandle h, void* buffer, std::uint32_t count,
                                      std::uint32_t* done, OrvanOverlapped* ov);
  static OrvanBool ORVAN_API writeFile(ComHandle h, const void* buffer, std::uint32_t count,
                                       std::uint32_t* done, OrvanOverlapped* ov);
  static OrvanBool ORVAN_API purgeComm(ComHandle h, std::uint32_t flags);
  static OrvanBool ORVAN_API modemStatus(ComHandle h, std::uint32_t* status);
  OrvanBool finish(OrvanOverlapped* ov, std::uint32_t count, std::uint32_t* done);

  ComHandle handle_;
  RtuLineSession session_;
  std::atomic<std::uint32_t> readTimeout_{1000};
  std::atomic<OverlappedMode> overlappedMode_{OverlappedMode::kImmediate};
  std::atomic<int> writes_{0}, reads_{0}, purges_{0}, statusQueries_{0};
};

}  // namespace rtusim
