// DownloadZelkSampling: one sampling table read into a TableResult, oldest sample first. The
// samples newer than the download's `since` are read in blocks from where they start in the
// ring, each given its time counted back from the newest sample, and the oldest are dropped when
// the RTU wrote over them while the table was read.
#include "history/sampling_download.h"

#include <cstring>

#include "history/download_request.h"
#include "library/diagnostic_log.h"
#include "services/device_reads.h"

namespace orvan {
namespace {

constexpr std::uint32_t kBlockBytes = 128;
constexpr std::uint16_t kOsBasAddress = 0xFFFC;
constexpr std::uint32_t kDefaultBankEnd = 0x8000;
constexpr std::uint32_t kBankSize = 0x10000;
constexpr std::uint16_t kSamplingIdentBit = 0x8000;

// Bytes of the value a format decodes: 1, 2, 2, 4.
std::int32_t ValueWidth(std::int32_t format) {
  return format == 0 ? 1 : format == 3 ? 4 : 2;
}

// One table's download.
struct SamplingJob {
  DownloadRequest& request;
  SamplingFcb fcb;
  SamplingRing ring;
  std::uint32_t size = 0;         // SizeRecord
  std::uint32_t blockBytes = 0;   // a whole number of samples, at most 128
  std::uint32_t ident = 0;        // of every record
  RingPosition start = {0, 0};    // where reading starts
  std::uint32_t used = 0;         // U: the bytes to read (samples and spare bytes crossed)
  std::uint32_t expected = 0;     // N
  std::uint32_t time = 0;         // of the next sample
  TableResult* result = nullptr;  // the records
  std::uint32_t stored = 0;
};

// A control block this reader can decode: a known format, a sample size that holds the value
// and fits in one block, and a period.
bool UsableLayout(const SamplingFcb& f) {
  if (f.Format < 0 || f.Format > 3) return false;
  if (f.SizeRecord < ValueWidth(f.Format) ||
      f.SizeRecord > static_cast<std::int32_t>(kBlockBytes)) {
    return false;
  }
  return f.SamplePeriod != 0;
}

// The value type code in the upper half of ident.
std::uint32_t TypeCode(const SamplingFcb& f, bool value32) {
  if (f.Format == 2) return static_cast<std::uint32_t>(f.Type) | 4;
  if (f.Format == 3 && value32) return static_cast<std::uint32_t>(f.Type) | 8;
  return static_cast<std::uint32_t>(f.Type);
}

void LogControlBlock(const SamplingFcb& f) {
  LogDiagnostic(kLogDebug, "Bottom=%04X Pointeur=%04X Top=%04X Bouclage=%d", f.Bottom, f.Pointeur,
                f.Top, f.Bouclage);
  LogDiagnostic(kLogDebug, "BankEc=%d BankExt=%d BankOrg=%d", f.BankEc, f.BankExt, f.BankOrg);
  LogDiagnostic(kLogDebug, "Format=%d Type=%d SizeRecord=%d Address=%04X", f.Format, f.Type,
                f.SizeRecord, f.Address);
}

// BankEnd of an extended table: the control block's, else 0x8000 outside bank 0, else OSBas.
Status SettleBankEnd(const DownloadRequest& rq, const SamplingFcb& f, std::uint32_t* bankEnd) {
  *bankEnd = f.BankEnd;
  if (f.BankExt != 1 || f.BankEnd != 0) return kOk;
  if (f.BankOrg != 0) {
    *bankEnd = kDefaultBankEnd;
    return kOk;
  }
  std::uint8_t word[2] = {0, 0};
  const Status read = ReadMemory(rq.handle, rq.station, kOsBasAddress, 0, 2, word, rq.checkCarrier);
  *bankEnd = static_cast<std::uint32_t>(word[0] | (word[1] << 8));
  if (read == kOk && *bankEnd != 0) return kOk;
  LogDiagnostic(kLogErrors, "Can't read OSBas. Abort");
  return read == kOk ? ORVAN_E_MEMORY_CORRUPTED : read;
}

// The samples in use cut to those newer than `since`: those of the last n periods, n =
// (LastSampleTime - since) / SamplePeriod rounded up (unsigned: a `since` after the newest sample
// keeps the whole ring), none dated before 1970.
std::uint32_t NewerThanSince(const SamplingFcb& f, std::uint32_t inUse, std::uint32_t since) {
  const std::uint64_t span = static_cast<std::uint32_t>(f.LastSampleTime - since);
  std::uint64_t n = (span + f.SamplePeriod - 1) / f.SamplePeriod;
  const std::uint64_t sinceEpoch = f.LastSampleTime / f.SamplePeriod + 1;
  if (n > sinceEpoch) n = sinceEpoch;
  return n < inUse ? static_cast<std::uint32_t>(n) : inUse;
}

// A table the RTU has not recorded into (Pointeur at Bottom, never wrapped) holds nothing,
// whatever the rest of its control block says.
bool Unused(const SamplingFcb& f) {
  return f.Pointeur == f.Bottom && f.Bouclage == 0 && !(f.BankExt == 1 && f.BankEc == 1);
}

// Reads the control block and works out what to read. kOk, or the error.
Status PlanTable(SamplingJob& job) {
  DownloadRequest& rq = job.request;
  if (Status s = ZelkReadSamplingFcb(rq.handle, rq.deviceType, rq.station, rq.table, rq.osVersion,
                                     &job.fcb, rq.checkCarrier);
      s != kOk) {
    LogDiagnostic(kLogErrors, "ZelkReadSamplingFcb() failed. Abort.");
    return s;
  }
  const SamplingFcb& f = job.fcb;
  LogControlBlock(f);
  if (Unused(f)) return kOk;  // nothing to read: used and expected stay 0
  if (!UsableLayout(f)) {
    LogDiagnostic(kLogErrors,
                  "Table %d : unusable control block (Format=%d SizeRecord=%d SamplePeriod=%u). "
                  "Abort.",
                  rq.table, f.Format, f.SizeRecord, f.SamplePeriod);
    return ORVAN_E_MEMORY_CORRUPTED;
  }
  const bool value32 = rq.deviceType == 0 && (f.Address & 0xFF00) == 0x5A00;
  job.ident = (TypeCode(f, value32) << 16) | (f.Address | kSamplingIdentBit);
  job.size = static_cast<std::uint32_t>(f.SizeRecord);
  job.blockBytes = kBlockBytes / job.size * job.size;
  std::uint32_t bankEnd = 0;
  if (Status s = SettleBankEnd(rq, f, &bankEnd); s != kOk) return s;
  job.ring = RingOf(f, bankEnd);
  if (!RingIsConsistent(job.ring)) return ORVAN_E_MEMORY_CORRUPTED;
  job.ring = PastPartEnd(job.ring);
  const std::uint32_t inUse = SamplesInUse(job.ring);
  if (inUse > 0 && !f.lastSampleTimeValid) {
    // No sample can be given a time: the table is passed over, so that the tables after it are
    // still read; its samples stay in the RTU (the resume time does not move).
    LogDiagnostic(kLogErrors,
                  "Table %d : last sample time outside 32-bit calendar time, %d samples not read.",
                  rq.table, static_cast<int>(inUse));
    return kOk;
  }
  job.expected = NewerThanSince(f, inUse, rq.since);
  const ReadPlan plan = PlanNewest(job.ring, job.expected);
  job.start = plan.start;
  job.used = plan.bytes;
  job.time = job.expected > 0 ? f.LastSampleTime - (job.expected - 1) * f.SamplePeriod : 0;
  return kOk;
}

std::uint32_t SampleValue(const std::uint8_t* p, std::int32_t width, bool lowFirst) {
  std::uint32_t v = 0;
  for (std::int32_t i = 0; i < width; ++i) {
    const std::int32_t at = lowFirst ? width - 1 - i : i;
    v = (v << 8) | p[at];
  }
  return v;
}

// Stores the whole samples of a block's bytes that count, oldest first.
void StoreBlock(SamplingJob& job, const std::uint8_t* block, std::uint32_t count) {
  HistoryRecord* records = RecordsOf(job.result);
  const std::int32_t width = ValueWidth(job.fcb.Format);
  const bool lowFirst = job.request.deviceType == 257;
  for (std::uint32_t i = 0; i + job.size <= count && job.stored < job.expected; i += job.size) {
    HistoryRecord& r = records[job.stored++];
    r.time = job.time;
    r.ident = job.ident;
    r.value = static_cast<std::int32_t>(SampleValue(block + i, width, lowFirst));
    job.time += job.fcb.SamplePeriod;
  }
}

// Where a block read at `pos` ends: the bytes of it that count, and where the next one starts.
struct BlockStep {
  RingPosition pos;
  bool passedTop;
  bool finished = false;
};

// Applies the first rule that holds; false when the ring would be read backwards (corrupted).
bool NextBlock(const SamplingRing& r, std::uint32_t blockBytes, std::uint32_t n, BlockStep* s,
               std::uint32_t* count) {
  const std::uint32_t cur = s->pos.address;
  const std::int32_t bank = s->pos.bank;
  *count = n;
  std::uint32_t boundary = 0;
  if (s->passedTop && bank == r.pointerBank() && cur + n >= r.pointeur) {
    boundary = r.pointeur;
    s->finished = true;
  } else if (r.extended && bank == r.bankOrg && cur + n >= r.bankEnd) {
    boundary = r.bankEnd;
    s->pos = {0, r.bankOrg + 1};
  } else if (!s->passedTop && bank == r.topBank() && cur + n >= r.top) {
    boundary = r.top;
    s->pos = {r.bottom, r.bankOrg};
    s->passedTop = true;
  } else {
    s->pos.address = cur + blockBytes;
    return true;
  }
  if (boundary < cur) return false;
  *count = boundary - cur;
  return true;
}

// The read loop. False with the last error set (the block read's, or ORVAN_E_MEMORY_CORRUPTED
// when the ring leads nowhere).
Status ReadSamples(SamplingJob& job, std::uint32_t* done) {
  DownloadRequest& rq = job.request;
  BlockStep step{job.start, !job.ring.bouclage};
  // Every block but those cut at Pointeur, BankEnd or Top is whole.
  const std::uint32_t maxReads = job.used / job.blockBytes + 4;
  std::uint8_t block[kBlockBytes];
  for (std::uint32_t reads = 0; !step.finished && *done < job.used; ++reads) {
    if (reads == maxReads || step.pos.address >= kBankSize) return ORVAN_E_MEMORY_CORRUPTED;
    const std::uint32_t cur = step.pos.address;
    std::uint32_t n = job.used - *done < job.blockBytes ? job.used - *done : job.blockBytes;
    if (cur + n > kBankSize) n = kBankSize - cur;  // never past the end of the bank
    const Status read = ReadMemory(rq.handle, rq.station, static_cast<std::uint16_t>(cur),
                                   static_cast<std::uint8_t>(step.pos.bank),
                                   static_cast<std::uint8_t>(n), block, rq.checkCarrier);
    if (read != kOk) {
      LogDiagnostic(kLogErrors, "Error reading memory : %d bytes at address (%04X,%d)",
                    static_cast<int>(n), cur, step.pos.bank);
      return read;
    }
    std::uint32_t count = 0;
    if (!NextBlock(job.ring, job.blockBytes, n, &step, &count)) {
      return ORVAN_E_MEMORY_CORRUPTED;
    }
    StoreBlock(job, block, count);
    *done += count;
    SendDownloadEvent(rq, ORVAN_DB_EVENT_PROGRESS, rq.table, job.stored, job.expected);
  }
  return kOk;
}

// The samples at the start of the result that the RTU may have overwritten while the table was
// read. kOk, or the error.
Status OverwrittenSamples(SamplingJob& job, std::uint32_t* drop) {
  DownloadRequest& rq = job.request;
  SamplingFcb now;
  if (Status s = ZelkReadSamplingFcb(rq.handle, rq.deviceType, rq.station, rq.table, rq.osVersion,
                                     &now, rq.checkCarrier);
      s != kOk) {
    LogDiagnostic(kLogErrors, "Can't read updated pointer");
    return s;
  }
  LogDiagnostic(kLogDebug, "NbElements Stored = %d. Updated Ptr = %04X Updated BankEc=%d",
                static_cast<int>(job.stored), now.Pointeur, now.BankEc);
  const bool bankEc = job.ring.extended && now.BankEc == 1;
  if (!PointerInRing(job.ring, now.Pointeur, bankEc)) return ORVAN_E_MEMORY_CORRUPTED;
  const std::uint64_t reach =
      static_cast<std::uint64_t>(SamplesWrittenSince(job.ring, now.Pointeur, bankEc)) +
      job.expected;
  const std::uint32_t capacity = job.ring.capacity();
  *drop = 0;
  if (reach < capacity) return kOk;
  const std::uint64_t lost = reach - capacity;
  *drop = lost < job.stored ? static_cast<std::uint32_t>(lost) : job.stored;
  LogDiagnostic(kLogDebug, "Shift = %d", static_cast<int>(*drop));
  return kOk;
}

// Keeps the records after the first `drop`, hands the result over and raises newestTime.
void HandOver(SamplingJob& job, std::uint32_t drop) {
  HistoryRecord* records = RecordsOf(job.result);
  const std::uint32_t kept = job.stored - drop;
  if (drop > 0 && kept > 0) std::memmove(records, records + drop, kept * sizeof(HistoryRecord));
  job.result->count = kept;
  for (std::uint32_t i = 0; i < kept; ++i) {
    if (records[i].time > job.request.newestTime) job.request.newestTime = records[i].time;
  }
  job.request.tableResult = job.result;
}

// Releases the result of a table that failed with `error` and gives that error.
Status Abandon(SamplingJob& job, Status error) {
  ReleaseTableResult(job.result);
  job.result = nullptr;
  return error;
}

}  // namespace

Status DownloadZelkSampling(DownloadRequest& rq) {
  LogDiagnostic(kLogDebug, "Sampling Table Station %d Table %d", static_cast<int>(rq.station),
                rq.table);
  if (rq.deviceType != 0 && rq.deviceType != 257) {
    LogDiagnostic(kLogErrors, "DownloadZelkSampling : Invalid device type (%d)", rq.deviceType);
    return ORVAN_E_INVALID_DEVICE_TYPE;
  }
  SamplingJob job{rq, {}, {}};
  if (Status s = PlanTable(job); s != kOk) return s;
  job.result = AllocateTableResult(static_cast<std::uint32_t>(rq.table), job.expected);
  if (job.result == nullptr) {
    LogDiagnostic(kLogErrors, "Can't alloc %d bytes for record buffer (%d elements)",
                  static_cast<int>(sizeof(TableResult) + job.expected * sizeof(HistoryRecord)),
                  static_cast<int>(job.expected));
    return ORVAN_E_OUT_OF_MEMORY;
  }
  if (job.used == 0) {
    LogDiagnostic(kLogDebug, "Table n\xB0%d is empty", rq.table);
    HandOver(job, 0);
    return kOk;
  }
  SendDownloadEvent(rq, ORVAN_DB_EVENT_TABLE_SIZE, rq.table, job.ident & 0xFFFF, job.expected);
  if ((rq.mode & ORVAN_DB_NOTIFY_BUFFER) != 0) {
    // The event carries 32 bits: the whole address on 32-bit builds.
    SendDownloadEvent(rq, ORVAN_DB_EVENT_TABLE_BUFFER, rq.table,
                      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(job.result)), 0);
  }
  std::uint32_t done = 0;
  if (Status s = ReadSamples(job, &done); s != kOk) return Abandon(job, s);
  std::uint32_t drop = 0;
  if (done > 0) {
    if (Status s = OverwrittenSamples(job, &drop); s != kOk) return Abandon(job, s);
  }
  HandOver(job, drop);
  return kOk;
}

}  // namespace orvan
