// The geometry of a sampling table's ring: its consistency, the samples in use, where the newest
// samples start and how far the RTU moved on. Places on the ring are counted in whole samples, so
// that the spare bytes at the end of a part never shift a sample.
#include "history/sampling_download.h"

namespace orvan {
namespace {

// One part of the ring: [start, end) of a bank, its whole samples and spare bytes.
struct RingPart {
  std::int32_t bank;
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t whole;
  std::uint32_t spare;
};

RingPart PartOf(std::int32_t bank, std::uint32_t start, std::uint32_t end, std::uint32_t size) {
  const std::uint32_t length = end > start ? end - start : 0;
  return {bank, start, end, length / size, length % size};
}

// The ring's parts in the order the RTU writes them (one or two).
struct RingParts {
  RingPart part[2];
  std::uint32_t count;
};

RingParts PartsOf(const SamplingRing& r) {
  if (!r.extended) return {{PartOf(r.bankOrg, r.bottom, r.top, r.sampleSize), {}}, 1};
  return {{PartOf(r.bankOrg, r.bottom, r.bankEnd, r.sampleSize),
           PartOf(r.bankOrg + 1, 0, r.top, r.sampleSize)},
          2};
}

// The part that holds a pointer.
std::uint32_t PartOfPointer(const SamplingRing& r, bool bankEc) {
  return r.extended && bankEc ? 1 : 0;
}

// A pointer's place counted in whole samples from Bottom, not reduced modulo the capacity (a
// pointer at the spare bytes or at the end of a part counts as the next part's start).
std::uint32_t RawPlace(const SamplingRing& r, std::uint32_t p, bool bankEc) {
  const RingParts parts = PartsOf(r);
  const std::uint32_t at = PartOfPointer(r, bankEc);
  const std::uint32_t before = at == 1 ? parts.part[0].whole : 0;
  return before + (p - parts.part[at].start) / r.sampleSize;
}

}  // namespace

std::uint32_t SamplingRing::capacity() const {
  const RingParts parts = PartsOf(*this);
  return parts.part[0].whole + (parts.count == 2 ? parts.part[1].whole : 0);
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
  ring.bankEc = ring.extended && fcb.BankEc == 1;
  ring.bouclage = fcb.Bouclage != 0;
  ring.bankOrg = fcb.BankOrg;
  ring.sampleSize = static_cast<std::uint32_t>(fcb.SizeRecord);
  return ring;
}

bool PointerInRing(const SamplingRing& r, std::uint32_t p, bool bankEc) {
  const std::uint32_t s = r.sampleSize;
  if (s == 0) return false;
  // The end of a part (Top, or BankEnd in the first bank of an extended ring) is where the RTU
  // goes on to the next part: a place it may show.
  if (r.extended && bankEc) return p == r.top || (p < r.top && p % s == 0);
  const std::uint32_t end = r.extended ? r.bankEnd : r.top;
  return r.bottom <= p && (p == end || (p < end && (p - r.bottom) % s == 0));
}

bool RingIsConsistent(const SamplingRing& r) {
  if (r.sampleSize == 0 || !PointerInRing(r, r.pointeur, r.bankEc)) return false;
  if (!r.extended) return r.bottom < r.top;
  // The first bank's part must exist (the capacity counts on it); with Pointeur in the
  // extension bank, that bank's part ends at BankEnd too.
  return r.bottom < r.bankEnd && !(r.bankEc && r.top > r.bankEnd);
}

SamplingRing PastPartEnd(const SamplingRing& r) {
  SamplingRing out = r;
  if (r.extended && !r.bankEc && r.pointeur == r.bankEnd) {
    out.pointeur = 0;  // the bank change: the next sample goes to the next bank
    out.bankEc = true;
  } else if (r.pointeur == r.top && (!r.extended || r.bankEc)) {
    out.pointeur = r.bottom;  // the wrap point: the whole ring has been written
    out.bankEc = false;
    out.bouclage = true;
  }
  return out;
}

std::uint32_t SamplesInUse(const SamplingRing& r) {
  const std::uint32_t capacity = r.capacity();
  if (r.bouclage) return capacity;
  const std::uint32_t place = RawPlace(r, r.pointeur, r.bankEc);
  return place < capacity ? place : capacity;
}

ReadPlan PlanNewest(const SamplingRing& r, std::uint32_t samples) {
  const RingParts parts = PartsOf(r);
  const std::uint32_t s = r.sampleSize;
  std::uint32_t at = PartOfPointer(r, r.bankEc);
  const RingPart& own = parts.part[at];
  // Samples before Pointeur in its own part.
  const std::uint32_t before = (r.pointeur - own.start) / s;
  if (samples <= before) return {{r.pointeur - samples * s, own.bank}, samples * s};
  std::uint32_t left = samples - before;
  std::uint32_t bytes = samples * s;
  // Backwards into the parts before, each entered at its end: its spare bytes are read too. The
  // samples asked for are at most the capacity, so at most every part and the pointer's own
  // part again are entered.
  for (std::uint32_t step = 0; step < parts.count + 1; ++step) {
    at = (at + parts.count - 1) % parts.count;
    const RingPart& part = parts.part[at];
    bytes += part.spare;
    if (left <= part.whole) return {{part.start + (part.whole - left) * s, part.bank}, bytes};
    left -= part.whole;
  }
  return {{r.pointeur, own.bank}, 0};  // more samples than the ring holds: nothing to read
}

std::uint32_t SamplesWrittenSince(const SamplingRing& r, std::uint32_t newPointeur,
                                  bool newBankEc) {
  const std::uint32_t capacity = r.capacity();
  if (capacity == 0) return 0;
  const std::uint32_t from = RawPlace(r, r.pointeur, r.bankEc) % capacity;
  const std::uint32_t to = RawPlace(r, newPointeur, newBankEc) % capacity;
  return (to + capacity - from) % capacity;
}

}  // namespace orvan
