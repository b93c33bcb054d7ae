// The progress line.
#include "progress.h"

#include <cstdio>

#include "platform/clock.h"

namespace orvantool {

// Time counts from construction, not from the first Update, so setup work before it lowers the
// rate shown.
Progress::Progress(std::ostream& err, bool enabled, std::string what, std::string unit)
    : err_(err),
      enabled_(enabled),
      what_(std::move(what)),
      unit_(std::move(unit)),
      startTick_(plat::tickCount()) {}

Progress::~Progress() {
  Finish();
}

void Progress::Update(std::uint64_t done, std::uint64_t total) {
  if (!enabled_) return;
  const std::uint32_t now = plat::tickCount();
  // The first call is never held back. Unsigned subtraction stays right when the tick counter
  // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  if (drawn_ && now - lastDrawTick_ < 100 && done < total) return;
  lastDrawTick_ = now;
  drawn_ = true;
  // The carriage return goes back to the line's start, and the escape sequence erases what a
  // longer earlier text left behind.
  err_ << "\r" << what_ << ": " << ProgressText(done, total, now - startTick_, unit_) << "\x1b[K";
  err_.flush();
}

void Progress::Finish() {
  if (!drawn_) return;
  err_ << "\n";
  err_.flush();
  drawn_ = false;
}

std::string ProgressText(std::uint64_t done, std::uint64_t total, std::uint32_t elapsedMs,
                         const std::string& unit) {
  const double seconds = elapsedMs / 1000.0;
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char text[160];
  int n = std::snprintf(text, sizeof text, "%llu/%llu %s  %.1f %s/s",
                        static_cast<unsigned long long>(done),
                        static_cast<unsigned long long>(total), unit.c_str(), rate, unit.c_str());
  // Without a rate, or with done beyond total, no time can be worked out. 100 of 4000 after 2000
  // ms is 50.0 per second, leaving 78 seconds, shown as 1:18.
  if (rate > 0 && total >= done && n > 0 && n < static_cast<int>(sizeof text)) {
    const auto left =
        static_cast<unsigned long long>(static_cast<double>(total - done) / rate + 0.5);
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "  ETA %llu:%02llu",
                  left / 60, left % 60);
  } else if (n > 0 && n < static_cast<int>(sizeof text)) {
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "  ETA --:--");
  }
  return text;
}

}  // namespace orvantool
