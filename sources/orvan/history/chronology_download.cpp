// The chronology reader of the history download: the control block, the walk down the ring from
// the newest record, the record layouts of device types 0 and 257, and the correction for records
// the RTU wrote while the ring was being read.
#include "history/chronology_download.h"

#include <bitset>
#include <ctime>

#include "engine/device_exchange.h"
#include "history/download_request.h"
#include "library/diagnostic_log.h"
#include "platform/clock.h"
#include "services/device_reads.h"
#include "services/rtu_date.h"

namespace orvan {
namespace {

constexpr std::uint8_t kReadDigitalControlBlock = 0x19;
constexpr std::size_t kControlBlockData = 7;
constexpr std::uint32_t kBlockBytes = 128;
constexpr std::uint32_t kAddressSpace = 0x10000;
constexpr std::uint32_t kChronoIdent = 0x30000;
constexpr std::uint32_t kAnalogIdent = 0x8000;
// The most records a ring of the 16-bit address space can hold (6-byte records).
constexpr std::uint32_t kMaxRingRecords = 0xFFFF / 6 + 1;

bool KnownDeviceType(std::int32_t deviceType) {
  return deviceType == 0 || deviceType == 257;
}

// Record size S, records used per 128-byte read K, and the memory bank of a chronology.
struct ChronoLayout {
  std::uint32_t size;
  std::uint32_t perBlock;
  std::int32_t bank;
};

ChronoLayout LayoutOf(std::int32_t deviceType, bool analog) {
  if (deviceType == 0) return analog ? ChronoLayout{10, 12, 0} : ChronoLayout{8, 16, 0};
  return analog ? ChronoLayout{10, 12, -1} : ChronoLayout{6, 21, -1};
}

// The current year (from 1900, one byte, in UTC) and the start of its decade.
struct YearContext {
  std::uint8_t decadeBase = 0;
  std::uint8_t currentYear = 0;
};

YearContext CurrentYear() {
  std::tm utc = {};
  YearContext context;
  if (plat::utcTime(plat::timeNow(), &utc)) {
    context.currentYear = static_cast<std::uint8_t>(utc.tm_year);
    context.decadeBase = static_cast<std::uint8_t>(context.currentYear / 10 * 10);
  }
  return context;
}

std::uint32_t LittleEndian32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// One record into *out; gives its time (0: rejected).
std::uint32_t DecodeRecord(std::int32_t deviceType, bool analog, const YearContext& year,
                           std::uint8_t* record, HistoryRecord* out) {
  std::uint32_t address = 0;
  if (deviceType == 0) {
    out->time = ValidateChronoTimestamp(year.decadeBase, year.currentYear, record);
    address = (record[6] & 0x7Fu) * 256u + record[7];
    out->value = analog ? record[8] * 256 + record[9] : (record[6] >> 7);
  } else {
    out->time = LittleEndian32(record);
    address = record[4] + (record[5] & 0x7Fu) * 256u;
    out->value = analog ? static_cast<std::int32_t>(LittleEndian32(record + 6)) : (record[5] >> 7);
  }
  out->ident = kChronoIdent + (analog ? kAnalogIdent : 0u) + address;
  return out->time;
}

// The ring as the control block describes it, or false when a read from it would leave the ring.
struct Ring {
  std::uint32_t bottom;
  std::uint32_t top;
  std::uint32_t end;       // end of the last whole record: bottom + capacity x S
  std::uint32_t pointeur;  // where the walk starts (bottom for a ring that has just wrapped)
  bool wrapped;
  std::uint32_t capacity;  // whole records between bottom and top
  std::uint32_t expected;  // N
  std::uint32_t recordSize;

  // The place (0 .. capacity - 1) of a pointer on the ring; Top and the end of the last whole
  // record are the place of Bottom, where the RTU writes next once it starts again.
  std::uint32_t placeOf(std::uint32_t p) const {
    return capacity == 0 ? 0 : ((p - bottom) / recordSize) % capacity;
  }
  // Whether the RTU can show this pointer: inside [bottom, top], at the start of a record or at
  // Top (the wrap point).
  bool holds(std::uint32_t p) const {
    return bottom <= p && p <= top && (p == top || (p - bottom) % recordSize == 0);
  }
};

// Bouclage 0 with Pointeur = Bottom is empty. A ring that has just wrapped (Pointeur = Top, or
// Pointeur = Bottom with Bouclage) is full: its walk starts at Bottom and goes on from the end.
bool SizeRing(const ChronoControlBlock& fcb, std::uint32_t recordSize, Ring* ring) {
  ring->bottom = fcb.bottom;
  ring->top = fcb.top;
  ring->recordSize = recordSize;
  if (ring->top <= ring->bottom || !ring->holds(fcb.pointeur)) return false;
  ring->capacity = (ring->top - ring->bottom) / recordSize;
  ring->end = ring->bottom + ring->capacity * recordSize;
  ring->wrapped = fcb.bouclage != 0 || fcb.pointeur == ring->top;
  ring->pointeur = fcb.pointeur == ring->top ? ring->bottom : fcb.pointeur;
  ring->expected = ring->wrapped ? ring->capacity : (ring->pointeur - ring->bottom) / recordSize;
  return true;
}

// The walk down the ring and what it kept.
struct Walk {
  std::uint32_t stored = 0;
  std::uint32_t visited = 0;  // ring positions looked at, rejected records included
  std::uint32_t newest = 0;
  // positions (in walk order, newest first) whose record was stored
  std::bitset<kMaxRingRecords> storedAt;
};

struct ChronoJob {
  DownloadRequest* request;
  std::int32_t deviceType;
  bool analog;
  ChronoLayout layout;
  YearContext year;
  Ring ring;
  TableResult* result;
};

// Reads the block ending at *cur (or the records left above bottom) and stores its records newest
// first. Gives the error when the read failed (logged); *stop is set when the walk must end.
Status ReadBlock(const ChronoJob& job, std::uint32_t* cur, bool secondPass, Walk* walk,
                 bool* stop) {
  const ChronoLayout& l = job.layout;
  const std::uint32_t bottom = job.ring.bottom, expected = job.ring.expected;
  std::uint32_t n = l.perBlock;
  if (*cur - bottom < l.perBlock * l.size) {
    n = (*cur - bottom) / l.size;
    *cur = bottom;
  } else {
    *cur -= l.perBlock * l.size;
  }
  // 128 bytes, or up to the end of the address space: the records used always lie below it.
  const std::uint32_t count =
      kAddressSpace - *cur < kBlockBytes ? kAddressSpace - *cur : kBlockBytes;
  std::uint8_t block[kBlockBytes] = {};
  const DownloadRequest& r = *job.request;
  const Status read = ReadMemory(r.handle, r.station, static_cast<std::uint16_t>(*cur),
                                 static_cast<std::uint8_t>(l.bank),
                                 static_cast<std::uint8_t>(count), block, r.checkCarrier);
  if (read != kOk) {
    LogDiagnostic(kLogErrors,
                  "DownloadZelkChrono : Comm error retrieving %d bytes from address (%X,%d)",
                  static_cast<int>(count), static_cast<unsigned>(*cur), static_cast<int>(l.bank));
    return read;
  }
  std::uint32_t skip = 0;
  bool full = false;
  if (secondPass && walk->visited + n > expected) {
    skip = walk->visited + n - expected;  // read in the first pass
    full = true;
  }
  HistoryRecord* records = RecordsOf(job.result);
  for (std::uint32_t i = n; i-- > skip && walk->visited < expected;) {
    HistoryRecord record = {};
    const std::uint32_t time =
        DecodeRecord(job.deviceType, job.analog, job.year, block + i * l.size, &record);
    const std::uint32_t position = walk->visited++;
    if (time == 0) continue;
    if (time <= r.since) {
      *stop = true;  // everything older was downloaded before
      break;
    }
    records[walk->stored++] = record;
    walk->storedAt.set(position);
    if (time > walk->newest) walk->newest = time;
  }
  SendDownloadEvent(r, ORVAN_DB_EVENT_PROGRESS, r.table, walk->stored, expected);
  if (full || walk->visited >= expected) *stop = true;
  return kOk;
}

// Walks from the newest record down to bottom, then (wrapped ring) from the ring's end down to
// where it started.
Status WalkRing(const ChronoJob& job, Walk* walk) {
  std::uint32_t cur = job.ring.pointeur;
  bool secondPass = false;
  bool stop = false;
  while (!stop) {
    if (cur <= job.ring.bottom) {
      if (!job.ring.wrapped || secondPass) break;
      secondPass = true;
      cur = job.ring.end;
    }
    if (Status s = ReadBlock(job, &cur, secondPass, walk, &stop); s != kOk) return s;
  }
  return kOk;
}

// Records kept after the RTU wrote `shift` records during the walk: those read from the
// positions it may have written over are dropped.
std::uint32_t KeptAfterShift(const Walk& walk, std::uint32_t capacity, std::uint32_t shift) {
  const std::uint32_t safe = shift < capacity ? capacity - shift : 0;
  std::uint32_t kept = 0;
  for (std::uint32_t p = 0; p < safe && p < walk.visited; ++p) {
    if (walk.storedAt.test(p)) ++kept;
  }
  return kept;
}

// Re-reads the control block and drops what the RTU may have overwritten meanwhile; the newest
// time is taken again over the records kept.
Status CorrectForNewRecords(const ChronoJob& job, const ChronoControlBlock& first, Walk* walk) {
  const DownloadRequest& r = *job.request;
  ChronoControlBlock now;
  if (Status s =
          ZelkReadChroFcb(r.handle, job.deviceType, r.station, job.analog ? 1 : 0, &now.bottom,
                          &now.top, &now.pointeur, &now.bouclage, r.checkCarrier);
      s != kOk) {
    LogDiagnostic(kLogErrors, "DownloadZelkChrono : Comm error re-reading table pointers");
    return s;
  }
  LogDiagnostic(kLogDebug, "NbElementsStored before correction = %d",
                static_cast<int>(walk->stored));
  LogDiagnostic(kLogDebug, "New Ptr = %04X", static_cast<unsigned>(now.pointeur));
  // A ring that moved, or a pointer the RTU cannot show: what was read cannot be placed.
  if (now.bottom != first.bottom || now.top != first.top || !job.ring.holds(now.pointeur)) {
    return ORVAN_E_MEMORY_CORRUPTED;
  }
  if (now.pointeur == first.pointeur) return kOk;
  const std::uint32_t capacity = job.ring.capacity;
  const std::uint32_t shift =
      (job.ring.placeOf(now.pointeur) + capacity - job.ring.placeOf(first.pointeur)) % capacity;
  LogDiagnostic(kLogDebug, "Pointer Shift = %d", static_cast<int>(shift));
  const std::uint32_t kept = KeptAfterShift(*walk, job.ring.capacity, shift);
  if (walk->stored + shift < job.ring.capacity && kept == walk->stored) return kOk;
  walk->stored = kept;
  walk->newest = job.request->since;
  const HistoryRecord* records = RecordsOf(job.result);
  for (std::uint32_t i = 0; i < kept; ++i) {
    if (records[i].time > walk->newest) walk->newest = records[i].time;
  }
  LogDiagnostic(kLogDebug, "NbElementsStored after correction = %d", static_cast<int>(kept));
  return kOk;
}

void HandOver(DownloadRequest& request, TableResult* result, std::uint32_t count,
              std::uint32_t newest) {
  result->count = count;
  request.tableResult = result;
  request.newestTime = newest;
}

}  // namespace

Status ZelkReadChroFcb(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                       std::uint32_t analog, std::uint16_t* bottom, std::uint16_t* top,
                       std::uint16_t* pointeur, std::uint32_t* bouclage, OrvanBool checkCarrier) {
  const std::uint8_t frame[3] = {
      StationByte(station), static_cast<std::uint8_t>(kReadDigitalControlBlock + (analog ? 1 : 0)),
      0x00};
  DeviceAnswer answer;
  if (Status s = ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier); s != kOk) {
    return s;
  }
  if (!KnownDeviceType(deviceType)) {
    LogDiagnostic(kLogErrors, "FATAL ERROR in ZelkReadChroFcb : Unknown DeviceType %d",
                  static_cast<int>(deviceType));
    return ORVAN_E_INVALID_DEVICE_TYPE;
  }
  // Byte count, then Bottom, Top, Pointeur and the Bouclage byte.
  if (!answer.has(2 + kControlBlockData) || answer.bytes[2] < kControlBlockData) {
    return ORVAN_E_COMM;
  }
  const bool highFirst = deviceType == 0;
  auto word = [&](std::size_t n) {
    return highFirst ? answer.wordHighFirst(3 + n) : answer.wordLowFirst(3 + n);
  };
  *bottom = word(0);
  *top = word(2);
  *pointeur = word(4);
  *bouclage = (answer.bytes[3 + 6] >> 7) & 1u;
  return kOk;
}

std::uint32_t ValidateChronoTimestamp(std::uint8_t decadeBase, std::uint8_t currentYear,
                                      std::uint8_t date[6]) {
  if (date[1] >= 0x10) {
    std::uint8_t year = static_cast<std::uint8_t>((date[1] >> 4) + decadeBase - 1);
    if (year > currentYear) year = static_cast<std::uint8_t>(year - 10);
    date[0] = year;
    date[1] = static_cast<std::uint8_t>(date[1] & 0x0F);
  }
  const std::uint8_t month = date[1], day = date[2], hour = date[3], minute = date[4],
                     second = date[5];
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
      second <= 59) {
    const std::int64_t t = RtuDateToTime(date);
    // A date outside 32-bit calendar time is no time at all.
    if (t > 0) return static_cast<std::uint32_t>(t);
  }
  LogDiagnostic(kLogErrors,
                "Invalid timestamp in chrono : %02d/%02d/%d %02d:%02d:%02d. Record rejected.", day,
                month, date[0], hour, minute, second);
  return 0;
}

Status DownloadZelkChrono(DownloadRequest& request) {
  const std::int32_t deviceType = request.deviceType;
  if (!KnownDeviceType(deviceType)) {
    LogDiagnostic(kLogErrors, "FATAL ERROR in DownloadZelkChrono : Unknown DeviceType %d",
                  static_cast<int>(deviceType));
    return ORVAN_E_INVALID_DEVICE_TYPE;
  }
  ChronoJob job{&request, deviceType, request.table == 2, {}, CurrentYear(), {}, nullptr};
  job.layout = LayoutOf(deviceType, job.analog);
  ChronoControlBlock fcb;
  if (Status s = ZelkReadChroFcb(request.handle, deviceType, request.station, job.analog ? 1 : 0,
                                 &fcb.bottom, &fcb.top, &fcb.pointeur, &fcb.bouclage,
                                 request.checkCarrier);
      s != kOk) {
    return s;
  }
  LogDiagnostic(kLogDebug, job.analog ? "Chrono ana" : "Chrono dig");
  LogDiagnostic(kLogDebug, "Bottom=%04X Pointeur=%04X Top=%04X Bouclage=%d",
                static_cast<unsigned>(fcb.bottom), static_cast<unsigned>(fcb.pointeur),
                static_cast<unsigned>(fcb.top), static_cast<int>(fcb.bouclage));
  if (!SizeRing(fcb, job.layout.size, &job.ring)) return ORVAN_E_MEMORY_CORRUPTED;
  const std::uint32_t expected = job.ring.expected;
  job.result = AllocateTableResult(static_cast<std::uint32_t>(request.table), expected);
  if (job.result == nullptr) {
    LogDiagnostic(kLogErrors, "DownloadZelkChrono : Can't allocate %d bytes for retrieved data",
                  static_cast<int>(sizeof(TableResult) + expected * sizeof(HistoryRecord)));
    return ORVAN_E_OUT_OF_MEMORY;
  }
  if (expected == 0) {
    LogDiagnostic(kLogDebug, job.analog ? "CRA vide" : "CRD vide");
    HandOver(request, job.result, 0, request.since);
    return kOk;
  }
  SendDownloadEvent(request, ORVAN_DB_EVENT_TABLE_SIZE, request.table, 0, expected);
  if ((request.mode & ORVAN_DB_NOTIFY_BUFFER) != 0) {
    // The event carries 32 bits: the whole address on 32-bit builds.
    SendDownloadEvent(request, ORVAN_DB_EVENT_TABLE_BUFFER, request.table,
                      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(job.result)), 0);
  }
  Walk walk;
  walk.newest = request.since;
  Status walked = WalkRing(job, &walk);
  if (walked == kOk && walk.stored > 0) walked = CorrectForNewRecords(job, fcb, &walk);
  if (walked != kOk) {
    ReleaseTableResult(job.result);
    return walked;
  }
  HandOver(request, job.result, walk.stored, walk.newest);
  return kOk;
}

}  // namespace orvan
