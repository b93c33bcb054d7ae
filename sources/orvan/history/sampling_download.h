// Sampling tables: rings in the RTU's memory into which the RTU writes one variable at a fixed
// period. The control block (function 0x18), the ring's geometry and the table reader
// (DownloadZelkSampling, declared in history_download.h).
#pragma once

#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// Periods in seconds of the period codes 0..19 (device type 0 from version 5000 on; codes above
// 19 count as 19).
extern const std::uint32_t SamplePeriodCodes[20];

// A sampling table's control block as the RTU reports it.
struct SamplingFcb {
  std::uint32_t LastSampleTime = 0;  // calendar time of the newest sample
  bool lastSampleTimeValid = true;   // false: the RTU's date has no 32-bit calendar time
  std::uint32_t SamplePeriod = 0;    // seconds
  std::uint16_t Bottom = 0;          // first byte of the ring
  std::uint16_t Top = 0;             // end of the ring (exclusive)
  std::uint16_t Pointeur = 0;        // where the next sample goes
  std::int32_t Bouclage = 0;         // 1 once the ring has wrapped
  std::int32_t Format = 0;           // 0 byte, 1 word, 2 word (type + 4), 3 double word
  std::int32_t Type = 0;             // two-bit type code
  std::int32_t SizeRecord = 0;       // bytes per sample
  std::uint16_t Address = 0;         // RTU address of the sampled variable
  std::int32_t BankOrg = 0;          // bank that holds Bottom
  std::int32_t BankExt = 0;          // 1: the ring continues into bank BankOrg + 1
  std::int32_t BankEc = 0;           // 1: Pointeur lies in that extension bank
  std::uint16_t BankEnd = 0;         // end of the usable area of a bank; 0: the default
};

// Reads the control block of `table` (3 and up) with [station, 0x18, table - 3, 0x00] and decodes
// it by device type (0 or 257) and, on device type 0, by osVersion. kOk, or the error: the
// exchange's; ORVAN_E_INVALID_TABLE for an answer without data or a table number
// outside 3..258 (nothing sent); ORVAN_E_INVALID_DEVICE_TYPE for another device type (nothing
// sent); ORVAN_E_COMM for an answer too short for its layout.
Status ZelkReadSamplingFcb(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                           std::int32_t table, std::uint32_t osVersion, SamplingFcb* fcb,
                           OrvanBool checkCarrier);

// A place in the ring: an address and a bank.
struct RingPosition {
  std::uint32_t address;
  std::int32_t bank;
};

// The ring of a control block, with BankEnd settled. Sizes are counted in 32 bits: an extended
// ring may hold more than 64 KiB. The ring is made of one part (Bottom .. Top - 1 of BankOrg) or,
// extended, two (Bottom .. BankEnd - 1 of BankOrg, then 0 .. Top - 1 of BankOrg + 1). The RTU
// writes the samples of a part from its start on; bytes at the end of a part too few for one
// more sample are left unused (spare bytes) and the next sample goes to the next part.
struct SamplingRing {
  bool extended = false;
  std::uint32_t bottom = 0;
  std::uint32_t top = 0;
  std::uint32_t pointeur = 0;
  std::uint32_t bankEnd = 0;
  bool bankEc = false;
  bool bouclage = false;
  std::int32_t bankOrg = 0;
  std::uint32_t sampleSize = 1;  // SizeRecord

  // Whole samples the ring holds.
  std::uint32_t capacity() const;
  std::int32_t pointerBank() const;
  std::int32_t topBank() const;
};

// Where reading starts and how many bytes it covers up to Pointeur: the samples and the spare
// bytes at the end of every part it crosses.
struct ReadPlan {
  RingPosition start;
  std::uint32_t bytes;
};

// The ring of a control block whose SizeRecord is above 0; bankEnd is the settled BankEnd (used
// only for extended tables).
SamplingRing RingOf(const SamplingFcb& fcb, std::uint32_t bankEnd);
// Whether Bottom, Top, Pointeur and BankEnd describe a ring that can be read: Pointeur inside
// it on a sample of its part or at the part's end, so that no read leaves the ring and no sample
// is cut in two.
bool RingIsConsistent(const SamplingRing& ring);
// The same ring with a Pointeur at the end of a part moved to where the next sample goes: at
// BankEnd (BankEc 0), to address 0 of the next bank; at Top, to Bottom with Bouclage set (a ring
// that has reached Top has been written whole). Places on the ring stay the same.
SamplingRing PastPartEnd(const SamplingRing& ring);
// Whole samples in use, at most the capacity.
std::uint32_t SamplesInUse(const SamplingRing& ring);
// The reads for the `samples` newest samples (at most those in use), going backwards around the
// ring from Pointeur.
ReadPlan PlanNewest(const SamplingRing& ring, std::uint32_t samples);
// Samples the RTU wrote between the first reading (ring) and a later Pointeur / BankEc, with the
// first reading's geometry; less than the capacity.
std::uint32_t SamplesWrittenSince(const SamplingRing& ring, std::uint32_t newPointeur,
                                  bool newBankEc);
// Whether a later Pointeur / BankEc lies inside the ring of the first reading, on a sample or
// at the end of its part (Top, or BankEnd with BankEc 0).
bool PointerInRing(const SamplingRing& ring, std::uint32_t newPointeur, bool newBankEc);

}  // namespace orvan
