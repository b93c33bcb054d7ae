// The geometry of a sampling table's ring: its consistency, the bytes in use, where the newest
// bytes start and how far the RTU moved on.
#include "sampling_download.h"

namespace orvan {
namespace {

// x modulo m (m > 0), in 0..m-1 also for a negative x.
std::uint32_t Modulo(std::int64_t x, std::uint32_t m) {
  // The remainder takes the sign of x, so a negative one is lifted by m: -20 modulo 1200 gives
  // 1180.
  const std::int64_t r = x % static_cast<std::int64_t>(m);
  return static_cast<std::uint32_t>(r < 0 ? r + m : r);
}

}  // namespace

// An extended ring runs from bottom to bankEnd in the first bank, then from 0 to top in the next:
// bottom 100, bankEnd 1000 and top 300 give 900 + 300 = 1200.
std::uint32_t SamplingRing::capacity() const {
  return extended ? (bankEnd - bottom) + top : top - bottom;
}

std::int32_t SamplingRing::pointerBank() const {
  return extended && bankEc ? bankOrg + 1 : bankOrg;
}

std::int32_t SamplingRing::topBank() const {
  return extended ? bankOrg + 1 : bankOrg;
}

SamplingRing RingOf(const SamplingFcb& fcb, std::uint32_t bankEnd) {
  SamplingRing ring;
  ring.extended = fcb.BankExt == 1;
  ring.bottom = fcb.Bottom;
  ring.top = fcb.Top;
  ring.pointeur = fcb.Pointeur;
  ring.bankEnd = bankEnd;
  // Cleared for a plain ring, so a set BankEc there cannot select the extension bank.
  ring.bankEc = ring.extended && fcb.BankEc == 1;
  ring.bouclage = fcb.Bouclage != 0;
  ring.bankOrg = fcb.BankOrg;
  ring.sampleSize = static_cast<std::uint32_t>(fcb.SizeRecord);
  return ring;
}

bool PointerInRing(const SamplingRing& r, std::uint32_t p, bool bankEc) {
  const std::uint32_t s = r.sampleSize;
  // Must precede the modulo tests, which would divide by zero.
  if (s == 0) return false;
  if (r.extended && bankEc) return p < r.top && p % s == 0;
  const std::uint32_t end = r.extended ? r.bankEnd : r.top;
  return r.bottom <= p && p < end && (p - r.bottom) % s == 0;
}

bool RingIsConsistent(const SamplingRing& r) {
  if (r.sampleSize == 0 || !PointerInRing(r, r.pointeur, r.bankEc)) return false;
  // PointerInRing has already shown bottom < top here, so the subtraction cannot wrap.
  if (!r.extended) return (r.top - r.bottom) % r.sampleSize == 0;
  // The first bank's part must exist (the capacity counts on it); with Pointeur in the
  // extension bank, that bank's part ends at BankEnd too.
  if (r.bottom >= r.bankEnd || (r.bankEc && r.top > r.bankEnd)) return false;
  return (r.bankEnd - r.bottom) % r.sampleSize == 0 && r.top % r.sampleSize == 0;
}

// Until the ring has wrapped, only the bytes from its start up to Pointeur count; afterwards the
// whole ring does.
std::uint32_t BytesInUse(const SamplingRing& r) {
  if (!r.extended) return (r.bouclage ? r.top : r.pointeur) - r.bottom;
  if (r.bouclage) return r.capacity();
  return r.bankEc ? (r.bankEnd - r.bottom) + r.pointeur : r.pointeur - r.bottom;
}

// Walks back used bytes from Pointeur; d is what remains once the part behind Pointeur in its own
// bank is spent. used must not exceed capacity(), and 0 gives Pointeur itself.
RingPosition StartOfNewest(const SamplingRing& r, std::uint32_t used) {
  const std::int64_t u = used;
  const std::int32_t org = r.bankOrg;
  const std::int32_t ext = r.bankOrg + 1;
  if (!r.extended) {
    const std::int64_t d = u - (r.pointeur - r.bottom);
    if (d <= 0) return {static_cast<std::uint32_t>(r.pointeur - u), org};
    return {static_cast<std::uint32_t>(r.top - d), org};
  }
  if (!r.bankEc) {
    const std::int64_t d = u - (r.pointeur - r.bottom);
    if (d <= 0) return {static_cast<std::uint32_t>(r.pointeur - u), org};
    if (d <= r.top) return {static_cast<std::uint32_t>(r.top - d), ext};
    // With the ring above, Pointeur 200 and used 500, d is 400; the extension bank covers 300, so
    // the start is 1000 - 100 = 900 in the first bank.
    return {static_cast<std::uint32_t>(r.bankEnd - (d - r.top)), org};
  }
  const std::int64_t d = u - r.pointeur;
  const std::int64_t first = r.bankEnd - r.bottom;
  if (d <= 0) return {static_cast<std::uint32_t>(r.pointeur - u), ext};
  if (d <= first) return {static_cast<std::uint32_t>(r.bankEnd - d), org};
  return {static_cast<std::uint32_t>(r.top - (d - first)), ext};
}

// A whole number of laps gives 0, so it looks the same as no movement. The capacity must not be
// zero.
std::uint32_t BytesWrittenSince(const SamplingRing& r, std::uint32_t newPointeur, bool newBankEc) {
  const std::int64_t oldP = r.pointeur;
  const std::int64_t newP = newPointeur;
  std::int64_t moved = newP - oldP;
  if (r.extended && !r.bankEc && newBankEc) moved = newP + r.bankEnd - oldP;
  // From 250 in the extension bank to 150 in the first, the same ring gives 150 + 300 - 100 - 250
  // = 100 bytes: 50 up to top and 50 from bottom.
  if (r.extended && r.bankEc && !newBankEc) moved = newP + r.top - r.bottom - oldP;
  return Modulo(moved, r.capacity());
}

}  // namespace orvan
