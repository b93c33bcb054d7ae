// The progress line of long work (history, program download, file transfer, detection): done,
// total, rate and time left, redrawn in place on the error stream. Shown only when that stream is
// a terminal and -q was not given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace orvantool {

class Progress {
 public:
  Progress(std::ostream& err, bool enabled, std::string what, std::string unit);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Redraws the line (at most every 100 ms, and always when done reaches total).
  void Update(std::uint64_t done, std::uint64_t total);
  // Ends the line (once something was drawn).
  void Finish();

 private:
  std::ostream& err_;
  bool enabled_;
  std::string what_;
  std::string unit_;
  std::uint32_t startTick_;
  std::uint32_t lastDrawTick_ = 0;
  bool drawn_ = false;
};

// "12/40 records  8.0 records/s  ETA 0:03" (what the line shows after its label).
std::string ProgressText(std::uint64_t done, std::uint64_t total, std::uint32_t elapsedMs,
                         const std::string& unit);

}  // namespace orvantool
