// Attempts per request and the inter-frame gap.
#include "engine/comm_settings.h"

#include <atomic>

#include "orvan.h"
#include "platform/clock.h"

namespace orvan {
namespace {

// Keeps the retry count, the inter-frame gap and the next-send tick in one process-wide object.
// The orvan functions and the C exports work on that same object, so a value set through an export
// is what the request engine reads next.
struct CommSettings {
  std::int32_t numberOfRetries;
  std::uint32_t interFrameGap;
  std::uint32_t nextSendTime;
};

CommSettings g_settings = {kDefaultNumberOfRetries, 0, 0};

// The quiets of the lines, one slot per handle by its hash: bit 32 says a quiet is in force,
// the low 32 bits are its end. Two handles that share a slot share their quiet, which only makes
// one of them wait longer than it must; a line never waits for another line's answers otherwise.
constexpr std::uint64_t kQuietInForce = 1ull << 32;
constexpr int kQuietSlotBits = 6;
std::atomic<std::uint64_t> g_quiets[1 << kQuietSlotBits];

std::atomic<std::uint64_t>& QuietSlot(ComHandle handle) {
  return g_quiets[(static_cast<std::uint32_t>(handle) * 2654435761u) >> (32 - kQuietSlotBits)];
}

}  // namespace

void ResetCommSettings() {
  g_settings = {kDefaultNumberOfRetries, 0, 0};
  for (auto& slot : g_quiets) slot = 0;
}

std::int32_t NumberOfRetries() {
  return g_settings.numberOfRetries;
}
std::uint32_t InterFrameGap() {
  return g_settings.interFrameGap;
}
std::uint32_t NextSendTime() {
  return g_settings.nextSendTime;
}
void SetNextSendTime(std::uint32_t tick) {
  g_settings.nextSendTime = tick;
}

void SetQuietEnd(ComHandle handle, std::uint32_t tick) {
  std::atomic<std::uint64_t>& slot = QuietSlot(handle);
  std::uint64_t old = slot.load();
  for (;;) {
    // A quiet in force that ends later than this one (within a tick count's half range) stays.
    if ((old & kQuietInForce) &&
        static_cast<std::int32_t>(static_cast<std::uint32_t>(old) - tick) > 0) {
      return;
    }
    if (slot.compare_exchange_weak(old, kQuietInForce | tick)) return;
  }
}

bool QuietEnd(ComHandle handle, std::uint32_t* tick) {
  const std::uint64_t value = QuietSlot(handle).load();
  if (!(value & kQuietInForce)) return false;
  *tick = static_cast<std::uint32_t>(value);
  return true;
}

void EndQuiet(ComHandle handle, std::uint32_t tick) {
  std::uint64_t expected = kQuietInForce | tick;
  // Only the quiet that was seen ending: one set meanwhile stays in force.
  QuietSlot(handle).compare_exchange_strong(expected, 0);
}

}  // namespace orvan

namespace orvan {

std::int32_t SetNumberOfRetries(std::int32_t count) {
  // The range starts at 1, so -1 cannot be mistaken for a previous count.
  if (count < kMinNumberOfRetries || count > kMaxNumberOfRetries) return -1;
  const std::int32_t previous = g_settings.numberOfRetries;
  g_settings.numberOfRetries = count;
  return previous;
}

}  // namespace orvan

extern "C" {

int32_t ORVAN_API OrvanSetNumberOfRetries(int32_t count) {
  return orvan::SetNumberOfRetries(count);
}

int32_t ORVAN_API OrvanGetNumberOfRetries(void) {
  return orvan::g_settings.numberOfRetries;
}

uint32_t ORVAN_API OrvanSetInterFrameGap(uint32_t milliseconds) {
  const uint32_t previous = orvan::g_settings.interFrameGap;
  orvan::g_settings.interFrameGap = milliseconds;
  // A new gap counts from now: at tick 1000 a gap of 50 holds the next request until 1050. With
  // gap 0 the engine skips the wait, so the old tick can stay.
  if (milliseconds != 0) orvan::g_settings.nextSendTime = plat::tickCount() + milliseconds;
  return previous;
}

uint32_t ORVAN_API OrvanGetInterFrameGap(void) {
  return orvan::g_settings.interFrameGap;
}

}  // extern "C"
