// The chronologies' functions: the rings' control blocks (0x19, 0x1A) and their reads.
#include <ctime>

#include "platform/clock.h"
#include "rtu_sim/chronology.h"
#include "rtu_sim/zelk_functions.h"
#include "rtu_sim/zelk_variables.h"

// Functions of the simulated RTUs for the chronologies: 0x19 and 0x1A answer the control block of
// the digital and the analog ring; memory reads (0x63) of a ring count as block reads, after which
// the RTU may write the records a test asked for ("recording while a download runs").

namespace rtusim {
namespace {

constexpr std::uint8_t kReadDigitalControl = 0x19;
constexpr std::uint8_t kReadAnalogControl = 0x1A;
constexpr std::uint8_t kReadMemory = 0x63;

void putWord(std::vector<std::uint8_t>& out, std::uint16_t v, bool highFirst) {
  const std::uint8_t hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
  out.push_back(highFirst ? hi : lo);
  out.push_back(highFirst ? lo : hi);
}

void putLittle32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Appends six bytes in local time: year since 1900, month from 1, day, hour, minute, second. The
// year must fit one byte (2024 is sent as 124). On failure nothing has been appended.
bool encodeDate(std::uint32_t time, std::vector<std::uint8_t>& out) {
  std::tm local = {};
  if (!plat::localTime(time, &local) || local.tm_year < 0 || local.tm_year > 255) return false;
  for (int v : {local.tm_year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec}) {
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

// The request: one byte 0x00.
Pdu readControlBlock(Station& st, const Request& r) {
  if (r.size != 1) return exceptionPdu(r.function, kIllegalDataValue);
  const ChronologyRing& ring = chronologyRing(
      st, r.function == kReadAnalogControl ? ChronoTable::kAnalog : ChronoTable::kDigital);
  if (!ring.configured) return exceptionPdu(r.function, kIllegalDataAddress);
  // Control data set on the ring replaces the computed block as it stands, so it need not match
  // the ring's real bounds or pointer.
  const std::vector<std::uint8_t> data =
      ring.controlData ? *ring.controlData : chronoControlData(ring);
  Pdu pdu{r.function, static_cast<std::uint8_t>(data.size())};
  pdu.insert(pdu.end(), data.begin(), data.end());
  return pdu;
}

std::size_t controlRequestSize(const std::uint8_t*, std::size_t) {
  return 5;  // address, function, 0x00, check bytes
}

// A memory read that touches the ring [bottom, top) in its bank.
bool readsRing(const ChronologyRing& ring, const Request& r) {
  // A read request is four bytes: address low, address high, bank, length.
  if (!ring.configured || r.size != 4 || r.data[2] != chronoRequestBank(ring.deviceType)) {
    return false;
  }
  // The end is kept in 32 bits, so a read near 0xFFFF does not wrap to a small address. Both
  // ranges exclude their end: a read starting at top, or one ending at bottom, does not count.
  const std::uint32_t from = r.data[0] | (r.data[1] << 8), to = from + r.data[3];
  return from < ring.top && to > ring.bottom;
}

// A pending write falls due when the ring's running read count equals its afterReads exactly. A
// number already passed when the write is queued is therefore not caught up. Due records are
// gathered first, then appended in the order they were queued.
void countBlockRead(Station& st, ChronoTable table) {
  ChronologyRing& ring = chronologyRing(st, table);
  const std::uint32_t reads = ++ring.blockReads;
  std::vector<std::vector<std::uint8_t>> due;
  for (auto it = ring.pending.begin(); it != ring.pending.end();) {
    if (it->afterReads == reads) {
      due.insert(due.end(), it->records.begin(), it->records.end());
      it = ring.pending.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& bytes : due) appendChronoBytes(st, table, bytes);
}

// The memory read answers first (with what the ring held), then the RTU records.
FunctionHandler readMemoryCountingRings(FunctionHandler standard) {
  // The existing handler is captured by value, so a later replacement of it is not seen here.
  return {[standard](Station& st, const Request& r) -> Pdu {
            Pdu answer = standard.handle(st, r);
            // Bit 0x80 marks an exception answer, and a refused read does not advance the counts.
            if (!answer.empty() && (answer[0] & 0x80) == 0) {
              // Both rings can lie in the same bank, so one read may count for each of them.
              for (ChronoTable t : {ChronoTable::kDigital, ChronoTable::kAnalog}) {
                if (readsRing(chronologyRing(st, t), r)) countBlockRead(st, t);
              }
            }
            return answer;
          },
          standard.requestSize};
}

}  // namespace

std::vector<ChronoRecord> chronoSeriesRecords(const ChronoSeries& s) {
  std::vector<ChronoRecord> out;
  for (std::uint32_t i = 0; i < s.count; ++i) {
    ChronoRecord record;
    record.time = s.start + i * s.period;
    // Addresses have 15 bits, because digital records keep their state in the top bit. With step
    // 1, 0x7FFF is followed by 0.
    record.address = static_cast<std::uint16_t>((s.address + i * s.addressStep) & 0x7FFF);
    // Unsigned arithmetic makes an overflowing series wrap instead of being undefined. Start 10
    // with step -3 still gives 10, 7, 4.
    record.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.value) +
                                             i * static_cast<std::uint32_t>(s.valueStep));
    out.push_back(record);
  }
  return out;
}

// These sizes must match what encodeChronoRecord writes. Analog is 10 either way: 4 time, 2
// address and 4 value bytes on type 257, or 6 date, 2 address and 2 value bytes on the others.
std::uint32_t chronoRecordSize(int deviceType, ChronoTable table) {
  if (table == ChronoTable::kAnalog) return 10;
  return deviceType == 257 ? 6 : 8;
}

// Ring set-up, record writes and the matching of memory reads all take the bank from here, so they
// stay on the same memory.
std::uint8_t chronoRequestBank(int deviceType) {
  return deviceType == 257 ? 3 : 4;
}

// Clears the output first. Type 257 gets the time as a 32-bit number and the low byte first; other
// types get a six-byte date and the high byte first. False means the date cannot be encoded, and
// the output is then empty.
bool encodeChronoRecord(int deviceType, ChronoTable table, const ChronoRecord& rec,
                        std::vector<std::uint8_t>* bytes) {
  std::vector<std::uint8_t>& out = *bytes;
  out.clear();
  const bool analog = table == ChronoTable::kAnalog;
  const std::uint8_t high = static_cast<std::uint8_t>((rec.address >> 8) & 0x7F);
  const std::uint8_t low = static_cast<std::uint8_t>(rec.address);
  // A digital record carries just the lowest bit of its value, placed above the address: address
  // 0x1234 with value 1 gives the high byte 0x92.
  const std::uint8_t state = (rec.value & 1) != 0 ? 0x80 : 0x00;
  if (deviceType == 257) {
    putLittle32(out, rec.time);
    out.push_back(low);
    out.push_back(analog ? high : static_cast<std::uint8_t>(state | high));
    if (analog) putLittle32(out, static_cast<std::uint32_t>(rec.value));
    return true;
  }
  if (!encodeDate(rec.time, out)) return false;
  out.push_back(analog ? high : static_cast<std::uint8_t>(state | high));
  out.push_back(low);
  // This layout keeps the low 16 bits of the value: -1 is sent as FF FF, and 70000 as 4464.
  if (analog) putWord(out, static_cast<std::uint16_t>(rec.value), true);
  return true;
}

// Seven bytes: three words in the device's byte order, then the wrap flag in bit 0x80.
std::vector<std::uint8_t> chronoControlData(const ChronologyRing& ring) {
  std::vector<std::uint8_t> data;
  const bool highFirst = ring.deviceType != 257;
  putWord(data, ring.bottom, highFirst);
  putWord(data, ring.top, highFirst);
  putWord(data, ring.pointer, highFirst);
  data.push_back(ring.wrapped ? 0x80 : 0x00);
  return data;
}

// The table's enum value is the index into the station's rings. The ring is returned by reference,
// so callers change the stored state.
ChronologyRing& chronologyRing(Station& st, ChronoTable table) {
  return st.state<Chronologies>().rings[static_cast<std::size_t>(table)];
}

void setUpChronology(Station& st, ChronoTable table, int deviceType, std::uint16_t bottom,
                     std::uint16_t top) {
  ChronologyRing& ring = chronologyRing(st, table);
  // Starting from a fresh ring drops pending writes and any control data set earlier.
  ring = ChronologyRing{};
  ring.configured = true;
  ring.deviceType = deviceType;
  ring.bottom = bottom;
  ring.top = top;
  ring.pointer = bottom;
  auto& bank = st.state<MemoryBanks>().banks[chronoRequestBank(deviceType)];
  // A bank already in use keeps its contents, since the other ring may have records there.
  if (bank.empty()) bank.assign(kSpaceSize, 0);
}

void appendChronoBytes(Station& st, ChronoTable table, const std::vector<std::uint8_t>& bytes) {
  ChronologyRing& ring = chronologyRing(st, table);
  // A record is not split across the end. With bottom 0x100, top 0x120 and 10-byte records, the
  // fourth would run from 0x11E to 0x128, so it goes to 0x100 instead. A record ending exactly at
  // top still fits, and the pointer then rests at top until the next append.
  if (static_cast<std::uint32_t>(ring.pointer) + bytes.size() > ring.top) {
    ring.pointer = ring.bottom;
    ring.wrapped = true;
  }
  st.state<MemoryBanks>().put(chronoRequestBank(ring.deviceType), ring.pointer, bytes);
  ring.pointer = static_cast<std::uint16_t>(ring.pointer + bytes.size());
}

// Encoding comes before any change, so a record that cannot be encoded leaves the ring as it was.
bool appendChronoRecord(Station& st, ChronoTable table, const ChronoRecord& record) {
  std::vector<std::uint8_t> bytes;
  if (!encodeChronoRecord(chronologyRing(st, table).deviceType, table, record, &bytes)) {
    return false;
  }
  appendChronoBytes(st, table, bytes);
  return true;
}

// Records are encoded now, with the ring's present device type, so the ring must be set up
// beforehand. If one cannot be encoded, none of them is queued. afterReads is compared with the
// ring's total count, not with reads made since this call.
bool writeDuringDownload(Station& st, ChronoTable table, std::uint32_t afterReads,
                         const std::vector<ChronoRecord>& records) {
  ChronologyRing& ring = chronologyRing(st, table);
  ChronologyRing::PendingWrite write;
  write.afterReads = afterReads;
  for (const ChronoRecord& record : records) {
    std::vector<std::uint8_t> bytes;
    if (!encodeChronoRecord(ring.deviceType, table, record, &bytes)) return false;
    write.records.push_back(bytes);
  }
  ring.pending.push_back(write);
  return true;
}

void installChronologyFunctions(RtuModel& model) {
  model.setHandler(kReadDigitalControl, {readControlBlock, controlRequestSize});
  model.setHandler(kReadAnalogControl, {readControlBlock, controlRequestSize});
  // The handler for 0x63 is looked up here and wrapped, so it must be installed before this runs.
  model.setHandler(kReadMemory, readMemoryCountingRings(model.handler(kReadMemory)));
}

}  // namespace rtusim
