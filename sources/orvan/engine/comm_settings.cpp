// Attempts per request and the inter-frame gap.
#include "engine/comm_settings.h"

#include <atomic>

#include "orvan.h"
#include "platform/clock.h"

namespace orvan {
namespace {

struct CommSettings {
  std::int32_t numberOfRetries;
  std::uint32_t interFrameGap;
  std::uint32_t nextSendTime;
};

CommSettings g_settings = {kDefaultNumberOfRetries, 0, 0};

// The quiet's end, and whether one is in force.
std::atomic<std::uint32_t> g_quietEnd{0};
std::atomic<bool> g_quietInForce{false};

}  // namespace

void ResetCommSettings() {
  g_settings = {kDefaultNumberOfRetries, 0, 0};
  g_quietInForce = false;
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

void SetQuietEnd(std::uint32_t tick) {
  g_quietEnd = tick;
  g_quietInForce = true;
}

bool TakeQuietEnd(std::uint32_t* tick) {
  if (!g_quietInForce.exchange(false)) return false;
  *tick = g_quietEnd.load();
  return true;
}

}  // namespace orvan

namespace orvan {

std::int32_t SetNumberOfRetries(std::int32_t count) {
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
  if (milliseconds != 0) orvan::g_settings.nextSendTime = plat::tickCount() + milliseconds;
  return previous;
}

uint32_t ORVAN_API OrvanGetInterFrameGap(void) {
  return orvan::g_settings.interFrameGap;
}

}  // extern "C"
