// The process clock: the real one by default, the one a test installs otherwise.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "internal.h"
#include "platform/process_seam.h"

namespace plat {
namespace {

class RealClock : public Clock {
 public:
  std::uint32_t tickCount() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
  }
  void sleep(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  std::int64_t now() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

// Never destroyed: threads that still run while the process exits (after the static objects of
// the module holding the seam are gone) keep a working clock.
RealClock& realClock() {
  static RealClock* instance = new RealClock;
  return *instance;
}

// The program's clock, reached through the program's seam table on every call.
class ProgramClock : public Clock {
 public:
  std::uint32_t tickCount() override { return sharedProcessSeam()->tickCount(); }
  void sleep(std::uint32_t milliseconds) override { sharedProcessSeam()->sleep(milliseconds); }
  std::int64_t now() override { return sharedProcessSeam()->now(); }
};

ProgramClock& programClock() {
  static ProgramClock instance;
  return instance;
}

std::atomic<Clock*> installed{nullptr};

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// A clock installed in this copy of the seam wins; otherwise the program's clock when the program
// shares its seam; otherwise the real clock.
Clock& clock() {
  if (Clock* c = installed.load()) return *c;
  if (sharedProcessSeam() != nullptr) return programClock();
  return realClock();
}

void setClock(Clock* replacement) {
  installed.store(replacement);
}

namespace detail {
bool realClockInForce() {
  if (installed.load() != nullptr) return false;
  const ProcessSeam* program = sharedProcessSeam();
  return program == nullptr || program->realClockInForce() != 0;
}
}  // namespace detail

std::string ctimeText(std::int64_t t) {
  std::tm fields{};
  if (!localTime(t, &fields) || fields.tm_wday < 0 || fields.tm_wday > 6 || fields.tm_mon < 0 ||
      fields.tm_mon > 11) {
    return std::string();
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDayNames[fields.tm_wday],
                kMonthNames[fields.tm_mon], fields.tm_mday, fields.tm_hour, fields.tm_min,
                fields.tm_sec, 1900 + fields.tm_year);
  return text;
}

}  // namespace plat
