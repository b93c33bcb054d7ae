// The ZELK driver's receive path: the I/O server stand-in in deterministic mode with the driver's
// logic linked in, host records from the input and the RTU's answers from the input, in pieces.
//
// Input: flags (bit 0 appends the Modbus CRC to each answer), piece size and gap of the port's
// arrivals, the unit's address and option texts, then records: kind (bit 0 write), space,
// address (16 bits), count (16 bits), data type. Each frame the driver sends takes
// the next answer from the input: length, delay in ms, body.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "driver_entry.h"
#include "fuzz_input.h"
#include "iohost/crc16.h"
#include "iohost/host.h"
#include "iohost/port.h"
#include "iohost/tag.h"
#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"

namespace {

class AnswersFromInput : public iohost::InProcessPeer {
 public:
  AnswersFromInput(fuzz::Input& in, bool fixCrc) : in_(in), fixCrc_(fixCrc) {}

  void feed(const std::uint8_t*, std::size_t) override {
    const std::size_t length = in_.u8();
    due_ = plat::tickCount() + in_.u8();
    std::vector<std::uint8_t> body = in_.bytes(length);
    if (fixCrc_) {
      const std::uint16_t crc = iohost::modbusCrc16(body.data(), body.size());
      body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
      body.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    pending_.insert(pending_.end(), body.begin(), body.end());
  }
  std::vector<std::uint8_t> collect(std::size_t max) override {
    std::vector<std::uint8_t> out;
    if (static_cast<std::int32_t>(plat::tickCount() - due_) < 0) return out;
    while (!pending_.empty() && out.size() < max) {
      out.push_back(pending_.front());
      pending_.pop_front();
    }
    return out;
  }
  bool nextDue(std::uint32_t* dueTick) override {
    if (pending_.empty()) return false;
    *dueTick = due_;
    return true;
  }
  void purge() override { pending_.clear(); }

 private:
  fuzz::Input& in_;
  bool fixCrc_;
  std::uint32_t due_ = 0;
  std::deque<std::uint8_t> pending_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  iohost::InProcessOptions arrivals;
  arrivals.pieceSize = in.u8() % 16;
  arrivals.pieceGapMs = in.u8();
  const std::string address = in.text(16);
  const std::string option = in.text(16);

  plat::VirtualClock clock;
  iohost::HostOptions options;
  options.virtualClock = &clock;
  options.iniPath = "no-such-dir/none.ini";
  iohost::Host host(options);
  std::string error;
  if (!host.attachDriver(zelk::driverEntry, &error)) std::abort();
  host.addInProcessPort("COM1", std::make_shared<AnswersFromInput>(in, flags & 1), arrivals);
  const iohost::ChannelOpen open = host.openChannel("COM1", 4);
  if (open.channel < 0) std::abort();
  auto unit = host.openUnit(open.channel, address.empty() ? "1" : address, option);
  host.waitFor(*unit, 60000);
  const int unitIndex = unit->record.unit;
  for (int records = 0; records < 8 && !in.empty() && unit->status() == 0; ++records) {
    const std::uint8_t kind = in.u8();
    iohost::IoBlock block;
    block.space = in.u8() % 6;
    block.address = in.u16();
    block.count = static_cast<std::int16_t>(in.u16() % 300);
    // As the host sets it: 1 bit per unit in the bit spaces, 16 in the register spaces.
    block.unitBits =
        block.space == iohost::kCoils || block.space == iohost::kDiscreteInputs ? 1 : 16;
    block.dataType = in.u8() % 8;
    std::shared_ptr<iohost::Request> request;
    if (kind & 1) {
      // The host's value bytes of a write: count x unitBits bits, rounded up to whole bytes.
      const long bits = static_cast<long>(block.count) * block.unitBits;
      const std::size_t bytes = bits > 0 ? static_cast<std::size_t>((bits + 7) / 8) : 1;
      std::vector<std::uint8_t> values(bytes, 0x5A);
      // A text is handed over NUL-terminated.
      if (block.dataType == iohost::kString) values.push_back(0);
      request = host.write(open.channel, unitIndex, block, values);
    } else {
      request = host.read(open.channel, unitIndex, block);
    }
    host.waitFor(*request, 60000);
  }
  host.closeChannel(open.channel);
  // A sound driver never misuses the host (double completions, unknown records, ...).
  if (!host.faults().empty()) std::abort();
  return 0;
}
