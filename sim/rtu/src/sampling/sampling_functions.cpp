// The sampling tables' functions: control blocks (0x18) and the reads of a table's area.
#include <ctime>

#include "platform/clock.h"
#include "rtu_sim/sampling.h"
#include "rtu_sim/zelk_functions.h"
#include "rtu_sim/zelk_variables.h"

// Functions of the simulated RTUs for sampling tables: function 0x18 answers a table's control
// block; memory reads (function 0x63) of a table's area are counted for recording during a
// download.

namespace rtusim {
namespace {

constexpr std::uint8_t kReadSamplingBlock = 0x18;
constexpr std::uint8_t kReadMemory = 0x63;
constexpr std::uint8_t kBankOffset = 4;
constexpr std::uint16_t kOsBasAddress = 0xFFFC;
constexpr std::uint32_t kDefaultBankEnd = 0x8000;

// Memory requests number the banks from 4, so bank 0 is 4 and bank 1 is 5. MemoryBanks is keyed by
// the same numbers, which lets recorded samples be compared directly with the bank of a read.
std::uint8_t requestBank(std::uint32_t bank) {
  return static_cast<std::uint8_t>(bank + kBankOffset);
}

// Stores the low 16 bits of v, so 0x1234 becomes 12 34. The caller must have sized d to hold both
// bytes.
void putHighFirst(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  d[at] = static_cast<std::uint8_t>(v >> 8);
  d[at + 1] = static_cast<std::uint8_t>(v);
}

// The opposite order: 0x1234 in two bytes becomes 34 12.
void putLowFirst(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Upper two bits of D[29] for a format: 0 word, 1 byte, 2 word (type + 4), 3 double word.
std::uint8_t formatBits(int format) {
  static const std::uint8_t kBits[4] = {1, 0, 2, 3};
  // The mask keeps the index inside the table, so a format of 5 is treated like 1.
  return kBits[format & 3];
}

void putDate(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t t) {
  std::tm fields = {};
  // If the time cannot be converted, the six date bytes keep the zeros the block was made with.
  if (!plat::localTime(t, &fields)) return;
  // tm_year counts from 1900, so 2024 is stored as 124; tm_mon counts from 0 and needs the 1 added
  // below.
  d[at] = static_cast<std::uint8_t>(fields.tm_year);
  d[at + 1] = static_cast<std::uint8_t>(fields.tm_mon + 1);
  d[at + 2] = static_cast<std::uint8_t>(fields.tm_mday);
  d[at + 3] = static_cast<std::uint8_t>(fields.tm_hour);
  d[at + 4] = static_cast<std::uint8_t>(fields.tm_min);
  d[at + 5] = static_cast<std::uint8_t>(fields.tm_sec);
}

void putPeriodType0(std::vector<std::uint8_t>& d, const SamplingTable& t) {
  // From 5000 on one code says the period; before that a value and a unit do. 900 seconds is code
  // 13 in the first form and 15 with unit 1 in the second. A period that fits neither leaves
  // zeros.
  if (t.osVersion >= 5000) {
    samplingPeriodCode(t.period, &d[27]);
  } else {
    samplingPeriodBytes(t.period, &d[27], &d[28]);
  }
}

std::vector<std::uint8_t> controlBlockType0(const SamplingTable& t) {
  // The length decides which bytes exist: 30 below 5130, 36 from there and 38 from 5300. The
  // writes to D[35] and D[36] must stay behind the matching version tests.
  const std::size_t length = t.osVersion >= 5300 ? 38 : t.osVersion >= 5130 ? 36 : 30;
  std::vector<std::uint8_t> d(length, 0);
  putHighFirst(d, 6, t.pointeur);
  putDate(d, 11, t.lastSampleTime);
  // Bit 7 says that the ring has wrapped, bit 0 that the pointer is in the second bank.
  d[17] = static_cast<std::uint8_t>((t.bouclage ? 0x80 : 0) | (t.bankEc ? 1 : 0));
  putHighFirst(d, 21, t.bottom);
  putHighFirst(d, 23, t.top);
  if (t.osVersion >= 5000) {
    putLowFirst(d, 25, t.address, 2);
  } else {
    putHighFirst(d, 25, t.address);
  }
  putPeriodType0(d, t);
  // The format takes the top two bits and the type the lowest two: format 3 with type 1 gives
  // 0xC1.
  d[29] = static_cast<std::uint8_t>((formatBits(t.format) << 6) | (t.type & 3));
  if (t.osVersion < 5130) {
    // The 30-byte block has no bank information, so only the wrap flag is kept.
    d[17] &= 0x80;
    return d;
  }
  d[35] = static_cast<std::uint8_t>((t.bankExt ? 0x80 : 0) | (t.bankOrg & 0x1F));
  if (t.osVersion >= 5300) putHighFirst(d, 36, t.bankEnd);
  return d;
}

std::vector<std::uint8_t> controlBlockType257(const SamplingTable& t) {
  std::vector<std::uint8_t> d(30, 0);
  putLowFirst(d, 1, t.address, 2);
  // The period is given in whole minutes: 900 seconds becomes 15, and seconds left over are
  // dropped.
  putLowFirst(d, 3, t.period / 60, 2);
  d[5] = static_cast<std::uint8_t>(t.type);
  d[6] = static_cast<std::uint8_t>(t.sizeRecord == 0 ? samplingRecordSize(t) : t.sizeRecord);
  d[7] = static_cast<std::uint8_t>(t.format);
  putLowFirst(d, 9, t.bottom, 2);
  putLowFirst(d, 11, t.top, 2);
  putLowFirst(d, 15, t.pointeur, 2);
  // Fills D[25] to D[28], right up to the wrap flag in D[29].
  putLowFirst(d, 25, t.lastSampleTime, 4);
  d[29] = t.bouclage ? 2 : 0;
  return d;
}

// Where the next sample goes, and the end of the segment it lies in.
struct RingPosition {
  std::uint32_t bank;
  std::uint32_t end;
};

// A plain ring runs from bottom to top in one bank. An extended one runs from bottom to the end of
// its first bank, then from 0 to top in the next bank, so top belongs to the second segment.
RingPosition writePosition(Station& st, const SamplingTable& t) {
  if (t.bankExt && t.bankEc) return {t.bankOrg + 1u, t.top};
  if (t.bankExt) return {t.bankOrg, samplingBankEnd(st, t)};
  return {t.bankOrg, t.top};
}

// Moves the pointer to the start of the next segment of the ring.
void nextSegment(SamplingTable& t) {
  // Leaving the first bank of an extended ring only changes bank. Every other move returns to
  // bottom and marks the ring as wrapped.
  if (t.bankExt && !t.bankEc) {
    t.pointeur = 0;
    t.bankEc = true;
    return;
  }
  t.pointeur = t.bottom;
  t.bankEc = false;
  t.bouclage = true;
}

// Writes one sample at the pointer and moves the pointer on; false when the ring cannot hold it.
bool recordOne(Station& st, SamplingTable& t, std::uint32_t value) {
  const int size = samplingRecordSize(t);
  if (size <= 0) return false;
  RingPosition at = writePosition(st, t);
  // A sample is never split over two segments: if it does not fit before the end, it goes to the
  // start of the next one. Only one move is tried, so a segment too small for a record ends the
  // recording.
  if (t.pointeur + static_cast<std::uint32_t>(size) > at.end) {
    nextSegment(t);
    at = writePosition(st, t);
    if (t.pointeur + static_cast<std::uint32_t>(size) > at.end) return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
  // A value has at most four bytes; the rest of a longer record stays zero.
  const int width = size < 4 ? size : 4;
  for (int i = 0; i < width; ++i) {
    // Type 257 stores the low byte first, the others the high byte: 0x1234 in two bytes is 34 12
    // or 12 34.
    const int shift = t.deviceType == 257 ? 8 * i : 8 * (width - 1 - i);
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> shift);
  }
  st.state<MemoryBanks>().put(requestBank(at.bank), t.pointeur, bytes);
  t.pointeur = static_cast<std::uint16_t>(t.pointeur + size);
  // Moves on as soon as another record would not fit, so the control block already shows the new
  // position. With two-byte records and top at 0x110, a write at 0x10E sends the pointer back to
  // bottom.
  if (t.pointeur + static_cast<std::uint32_t>(size) > at.end) nextSegment(t);
  // Each sample counts as taken one period after the one before it.
  t.lastSampleTime += t.period;
  return true;
}

void recordInto(Station& st, SamplingTable& t, const std::vector<std::uint32_t>& values) {
  for (std::uint32_t v : values) {
    if (!recordOne(st, t, v)) return;
  }
}

void generateInto(Station& st, SamplingTable& t, int n, std::uint32_t step) {
  for (int i = 0; i < n; ++i) {
    if (!recordOne(st, t, t.nextValue)) return;
    // The next value is kept in the table, so a later call continues the series. It advances only
    // after a sample is written.
    t.nextValue += step;
  }
}

// Both ranges leave out their end: 4 bytes from 10 cover 10 to 13, so they touch a range starting
// at 13 but not one starting at 14.
bool overlaps(std::uint32_t start, std::uint32_t count, std::uint32_t from, std::uint32_t to) {
  return start < to && start + count > from;
}

// Whether a memory read of count bytes at (address, request bank) touches the table's ring.
bool readsArea(Station& st, const SamplingTable& t, std::uint32_t address, std::uint8_t bank,
               std::uint32_t count) {
  if (bank == requestBank(t.bankOrg)) {
    const std::uint32_t end = t.bankExt ? samplingBankEnd(st, t) : t.top;
    if (overlaps(address, count, t.bottom, end)) return true;
  }
  return t.bankExt && bank == requestBank(t.bankOrg + 1u) && overlaps(address, count, 0, t.top);
}

void countAreaRead(Station& st, const Request& r) {
  // The address comes low byte first, followed by the bank and the byte count. The caller has made
  // sure that all four bytes are there.
  const std::uint32_t address = r.data[0] | (r.data[1] << 8);
  for (auto& entry : st.state<SamplingTables>().tables) {
    SamplingTable& t = entry.second;
    // A recordAfterRead of 0 or less means that nothing is waiting to be recorded.
    if (t.recordAfterRead <= 0 || !readsArea(st, t, address, r.data[2], r.data[3])) continue;
    if (++t.areaReads < t.recordAfterRead) continue;
    // Cleared before recording, so the samples are added once. With a setting of 3 they come at
    // the third read of the area, and further reads add none until recordDuringDownload sets it
    // again.
    t.recordAfterRead = 0;
    generateInto(st, t, t.recordCount, 1);
  }
}

// The memory read as before; a read of a table's area counts towards recording during a download.
FunctionHandler countingMemoryReads(FunctionHandler standard) {
  return {[standard](Station& st, const Request& r) -> Pdu {
            // The answer is built first, so samples that this read sets off can appear only in
            // later reads.
            Pdu pdu = standard.handle(st, r);
            // Bit 7 of the function code marks an exception answer; a refused read is not counted.
            if (r.size == 4 && !pdu.empty() && (pdu[0] & 0x80) == 0) countAreaRead(st, r);
            return pdu;
          },
          standard.requestSize};
}

// Request: the table number less 3, then 0x00. An unknown table answers with no data.
Pdu readControlBlock(Station& st, const Request& r) {
  if (r.size != 2) return exceptionPdu(r.function, kIllegalDataValue);
  const auto& tables = st.state<SamplingTables>().tables;
  const auto it = tables.find(r.data[0]);
  // The 0 is the byte count of an answer without data.
  if (it == tables.end()) return Pdu{r.function, 0};
  const std::vector<std::uint8_t> data = samplingControlBlock(it->second);
  Pdu pdu{r.function, static_cast<std::uint8_t>(data.size())};
  pdu.insert(pdu.end(), data.begin(), data.end());
  return pdu;
}

std::size_t controlBlockRequestSize(const std::uint8_t*, std::size_t) {
  return 6;  // address, function, table, 0x00, check bytes
}

}  // namespace

// The position is the period code. One second stands at both 0 and 1, and samplingPeriodCode
// returns the first.
const std::uint32_t kSimSamplePeriodCodes[20] = {
    1, 1, 2, 4, 5, 10, 15, 30, 60, 120, 240, 300, 600, 900, 1800, 3600, 7200, 14400, 21600, 43200};

int samplingRecordSize(const SamplingTable& t) {
  static const int kWidths[4] = {1, 2, 2, 4};
  // A size set in the table wins over the width of its format. An unknown format without a set
  // size gives 0, which makes recordOne stop.
  if (t.sizeRecord != 0) return t.sizeRecord;
  return t.format >= 0 && t.format <= 3 ? kWidths[t.format] : 0;
}

std::uint32_t samplingBankEnd(Station& st, const SamplingTable& t) {
  // A set end comes first, then the fixed end for banks other than 0. For bank 0 the end is read
  // from the simulated memory at each call, so a later setOsBas moves it.
  if (t.bankEnd != 0) return t.bankEnd;
  if (t.bankOrg != 0) return kDefaultBankEnd;
  auto& banks = st.state<MemoryBanks>().banks;
  const auto it = banks.find(requestBank(0));
  // Without a bank 0 there is no stored end; 0 leaves no room in that segment.
  if (it == banks.end()) return 0;
  return it->second[kOsBasAddress] | (it->second[kOsBasAddress + 1] << 8);
}

bool samplingPeriodBytes(std::uint32_t seconds, std::uint8_t* value, std::uint8_t* unit) {
  static const std::uint32_t kUnits[3] = {3600, 60, 1};
  for (std::uint8_t u = 0; u < 3; ++u) {
    // The largest unit that divides evenly and fits a byte wins: 7200 is 2 with unit 0, and 90 is
    // 90 with unit 2. 301 fits none, so the result is false and the outputs stay untouched.
    if (seconds % kUnits[u] == 0 && seconds / kUnits[u] <= 255) {
      *value = static_cast<std::uint8_t>(seconds / kUnits[u]);
      *unit = u;
      return true;
    }
  }
  return false;
}

bool samplingPeriodCode(std::uint32_t seconds, std::uint8_t* code) {
  for (std::uint8_t c = 0; c < 20; ++c) {
    if (kSimSamplePeriodCodes[c] == seconds) {
      *code = c;
      return true;
    }
  }
  return false;
}

std::vector<std::uint8_t> samplingControlBlock(const SamplingTable& t) {
  std::vector<std::uint8_t> d = t.deviceType == 257 ? controlBlockType257(t) : controlBlockType0(t);
  // The length is changed before bytes are forced, so a forced byte may lie in the added part; one
  // beyond the final length is ignored.
  if (t.answerLength >= 0) d.resize(static_cast<std::size_t>(t.answerLength), 0);
  for (const auto& forced : t.forcedBytes) {
    if (forced.first >= 0 && static_cast<std::size_t>(forced.first) < d.size()) {
      d[static_cast<std::size_t>(forced.first)] = forced.second;
    }
  }
  return d;
}

void putSamplingTable(Station& st, std::uint8_t number, const SamplingTable& table) {
  MemoryBanks& banks = st.state<MemoryBanks>();
  banks.put(requestBank(table.bankOrg), 0, {});
  if (table.bankExt) banks.put(requestBank(table.bankOrg + 1u), 0, {});
  st.state<SamplingTables>().tables[number] = table;
}

void recordSamples(Station& st, std::uint8_t number, const std::vector<std::uint32_t>& values) {
  auto& tables = st.state<SamplingTables>().tables;
  const auto it = tables.find(number);
  // An unknown table number is passed over without an error.
  if (it != tables.end()) recordInto(st, it->second, values);
}

void recordGeneratedSamples(Station& st, std::uint8_t number, int n, std::uint32_t step) {
  auto& tables = st.state<SamplingTables>().tables;
  const auto it = tables.find(number);
  if (it != tables.end()) generateInto(st, it->second, n, step);
}

void recordDuringDownload(Station& st, std::uint8_t number, int afterRead, int count) {
  auto& tables = st.state<SamplingTables>().tables;
  const auto it = tables.find(number);
  if (it == tables.end()) return;
  it->second.recordAfterRead = afterRead;
  it->second.recordCount = count;
  // Counting starts afresh, so reads made before this call do not bring the recording forward.
  it->second.areaReads = 0;
}

void setOsBas(Station& st, std::uint16_t value) {
  st.state<MemoryBanks>().put(
      requestBank(0), kOsBasAddress,
      {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

void installSamplingFunctions(RtuModel& model) {
  model.setHandler(kReadSamplingBlock, {readControlBlock, controlBlockRequestSize});
  // Wraps the handler already set for memory reads, so that one must be installed before this
  // call. Calling this twice would wrap the wrapper and count each read twice.
  model.setHandler(kReadMemory, countingMemoryReads(model.handler(kReadMemory)));
}

}  // namespace rtusim
