// Channels, units and requests as the I/O server asks the driver for them.
#include <algorithm>
#include <cstring>

#include "host_channel.h"
#include "host_parts.h"

namespace iohost {
namespace {

// The host's names of the driver's counters 0 to 12. The driver names counters 4 to 12 itself,
// once a unit has been opened on the channel (command 3); these stand in until then, and for the
// counters it never names. Counter 3 is one the driver never changes.
const char* const kHostCounterLabels[] = {"Response Timeouts",
                                          "Retransmissions",
                                          "Unmatched Responses",
                                          "Unused (always 0)",
                                          "Frames Transmitted",
                                          "Frames Received",
                                          "Receive Interrupts",
                                          "Write Requests",
                                          "Pack",
                                          "MaxRead",
                                          "Read Request",
                                          "Read Char",
                                          "Char/Read Req"};
constexpr int kHostCounterLabelCount =
    static_cast<int>(sizeof kHostCounterLabels / sizeof kHostCounterLabels[0]);

// A counter name the driver wrote: a text of at most 63 characters is taken.
std::string boundedText(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (int i = 0; i < 63 && text[i] != '\0'; ++i) out += text[i];
  return out;
}

// Points a read or write record at `block` of `unit`.
void addressBlock(zelk::CommandRecord* record, int unit, const IoBlock& block) {
  record->unit = static_cast<std::int16_t>(unit);
  record->dataType = block.dataType;
  record->unitBits = block.unitBits;
  record->space = block.space;
  record->address = block.address;
  record->count = block.count;
}

}  // namespace

// The pointer is used after the lock is released. It stays valid because a closed channel moves to
// the retired list and is not destroyed.
Host::Channel* Host::channel(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = channels_.find(number);
  return it == channels_.end() ? nullptr : it->second.get();
}

std::shared_ptr<Request> Host::prepare(int channel, std::uint8_t code, std::size_t dataSize) {
  std::shared_ptr<Request> r = newRequest(code, dataSize);
  r->record.channel = static_cast<std::int16_t>(channel);
  return r;
}

ChannelOpen Host::openChannel(const std::string& portName, int unitCapacity) {
  ChannelOpen result;
  // Stays -1 when the open is refused here, before the driver has seen any record.
  result.error = -1;
  if (driver_ == nullptr || info_ == nullptr) {
    noteFault("a channel was opened before the driver was loaded");
    return result;
  }
  // The name must leave room for its terminator, and the capacity travels in a signed 16-bit
  // field, hence 32767.
  if (portName.empty() || portName.size() >= zelk::kPortNameSize || unitCapacity < 1 ||
      unitCapacity > 32767) {
    noteFault("channel open with an empty or overlong port name or a bad unit capacity");
    return result;
  }
  std::unique_ptr<Channel> ch(new Channel);
  ch->portName = portName;
  ch->portStateSize = info_->portStateSize > 0 ? static_cast<std::size_t>(info_->portStateSize) : 1;
  // Rounds up to whole 8-byte cells: 19 bytes become (19 + 7) / 8 = 3 cells, 24 bytes.
  std::size_t cells = (ch->portStateSize + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
  ch->portState.reset(new std::uint64_t[cells]());
  ch->unitCapacity = unitCapacity;
  ch->unitRecordSize = info_->unitRecordSize > 0 ? static_cast<std::size_t>(info_->unitRecordSize)
                                                 : sizeof(zelk::UnitRecord);
  ch->unitTable.reset(
      new std::uint8_t[ch->unitRecordSize * static_cast<std::size_t>(unitCapacity)]());

  // The channel is -1 because the driver chooses the number and writes it back into the record.
  std::shared_ptr<Request> r = prepare(-1, 1, sizeof(zelk::PortOpenBlock));
  auto* block = reinterpret_cast<zelk::PortOpenBlock*>(r->data());
  block->unitCapacity = static_cast<std::int16_t>(unitCapacity);
  block->portState = reinterpret_cast<zelk::PortState*>(ch->portState.get());
  block->unitTable = reinterpret_cast<zelk::UnitRecord*>(ch->unitTable.get());
  block->portParameter = 0;
  std::memcpy(block->portName, portName.c_str(), portName.size() + 1);
  // Keeps the open record and its data block alive as long as the channel, even after it is
  // retired.
  ch->openRecord = r;
  call(r);
  result.error = r->record.error;
  result.status = r->record.status;
  int number = r->record.channel;
  // An error of 0 is not enough: the record must also have been completed and the number lie
  // within 0 to 31.
  bool opened = r->completed() && r->record.error == 0 && number >= 0 && number < 32;
  std::int16_t handle = parts_->ports.handleOf(portName);
  if (!opened) {
    // The port is the host's: one the driver opened for a channel that failed is closed again.
    if (handle >= 0) parts_->ports.close(handle);
    std::lock_guard<std::mutex> lock(mutex_);
    // The driver has already been given pointers into this memory, so a failed open keeps it too.
    retired_.push_back(std::move(ch));
    return result;
  }
  ch->number = number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto old = channels_.find(number);
    if (old != channels_.end()) {
      noteFault("the driver gave channel " + std::to_string(number) + " twice");
      retired_.push_back(std::move(old->second));
    }
    channels_[number] = std::move(ch);
  }
  if (handle >= 0 && info_->pollReceive != 0) {
    parts_->ports.setPollChannel(handle, static_cast<std::int16_t>(number));
  }
  result.channel = number;
  // Sent once the channel is in the map, so that anything running during the command can find it.
  // Its return value is only reported and does not undo the open.
  std::shared_ptr<Request> start = prepare(number, 2, 0);
  result.command2 = call(start);
  return result;
}

void Host::closeChannel(int number) {
  Channel* ch = channel(number);
  if (ch == nullptr) return;
  // The driver gets both closing commands while the port is still open and the channel still
  // listed.
  command(number, 11);
  command(number, 12);
  std::int16_t handle = parts_->ports.handleOf(ch->portName);
  if (handle >= 0) parts_->ports.close(handle);
  std::lock_guard<std::mutex> lock(mutex_);
  // Looked up again because the mutex was not held during the driver calls.
  auto it = channels_.find(number);
  if (it != channels_.end()) {
    retired_.push_back(std::move(it->second));
    channels_.erase(it);
  }
}

zelk::UnitRecord* Host::unitRecord(int number, int unit) {
  Channel* ch = channel(number);
  if (ch == nullptr || unit < 0 || unit >= ch->unitCapacity) return nullptr;
  // Steps by the driver's record size, which may exceed sizeof(UnitRecord): with 24-byte records
  // unit 2 starts at byte 48.
  return reinterpret_cast<zelk::UnitRecord*>(ch->unitTable.get() +
                                             ch->unitRecordSize * static_cast<std::size_t>(unit));
}

void* Host::portStateArea(int number) {
  Channel* ch = channel(number);
  return ch == nullptr ? nullptr : ch->portState.get();
}

std::shared_ptr<Request> Host::openUnit(int channel, const std::string& addressText,
                                        const std::string& optionText) {
  // The block, then the two texts it points to, in one data block of the record.
  std::size_t size = sizeof(zelk::UnitOpenBlock) + optionText.size() + 1 + addressText.size() + 1;
  std::shared_ptr<Request> r = prepare(channel, 3, size);
  auto* block = reinterpret_cast<zelk::UnitOpenBlock*>(r->data());
  char* option = reinterpret_cast<char*>(r->data() + sizeof(zelk::UnitOpenBlock));
  // An option text of 3 characters takes 4 bytes with its terminator, so the address text starts 4
  // bytes after it.
  char* address = option + optionText.size() + 1;
  std::memcpy(option, optionText.c_str(), optionText.size() + 1);
  std::memcpy(address, addressText.c_str(), addressText.size() + 1);
  // Both pointers lead into the request's own data block and are valid only while the request
  // lives.
  block->optionText = option;
  block->addressText = address;
  call(r);
  return r;
}

// The data may be read only after the request has completed; until then it holds the zeros it was
// created with.
std::shared_ptr<Request> Host::read(int channel, int unit, const IoBlock& block) {
  std::shared_ptr<Request> r = prepare(channel, 4, block.readBytes());
  addressBlock(&r->record, unit, block);
  call(r);
  return r;
}

std::shared_ptr<Request> Host::write(int channel, int unit, const IoBlock& block,
                                     const std::vector<std::uint8_t>& hostBytes) {
  // At least one byte, because a request of size 0 has a null data pointer.
  std::shared_ptr<Request> r = prepare(channel, 5, std::max<std::size_t>(1, hostBytes.size()));
  std::copy(hostBytes.begin(), hostBytes.end(), r->data());
  addressBlock(&r->record, unit, block);
  call(r);
  return r;
}

std::int32_t Host::cancel(const std::shared_ptr<Request>& request) {
  // The record may be in the driver's queues, where a timer or notification thread of the driver
  // reads its command at this moment: the byte is written as one indivisible store.
  zelk::storeCommand(request->record, zelk::kCommandCancel);
  // The original record goes back to the driver, which call() permits for this command even while
  // it is queued. On return the host stops tracking it, so a completion arriving later would be
  // noted as a fault.
  call(request);
  return request->record.error;
}

std::shared_ptr<Request> Host::command(int channel, std::uint8_t code, std::size_t dataSize) {
  std::shared_ptr<Request> r = prepare(channel, code, dataSize);
  call(r);
  return r;
}

Statistics Host::statistics(int channel, bool reset) {
  std::shared_ptr<Request> r = prepare(channel, 14, sizeof(zelk::StatisticsRecord));
  r->record.unit = reset ? 1 : 0;
  call(r);
  Statistics s;
  const auto* record = reinterpret_cast<const zelk::StatisticsRecord*>(r->data());
  for (int i = 0; i < zelk::kCounterCount; ++i) {
    s.counters[i] = record->counters[i];
    if (i >= 4 && i < 4 + zelk::kCounterNameCount) s.names[i] = boundedText(record->names[i - 4]);
    if (s.names[i].empty()) {
      s.names[i] =
          i < kHostCounterLabelCount ? kHostCounterLabels[i] : "Reserved " + std::to_string(i);
    }
  }
  return s;
}

void Host::setTrace(int channel, int mode) {
  std::shared_ptr<Request> r = prepare(channel, 15, 0);
  r->record.unit = static_cast<std::int16_t>(mode < 0 ? 0 : mode);
  // Replaces the completion that newRequest() filled in, as this command uses that place for the
  // trace function. A negative mode passes null with unit 0.
  r->record.newTraceFunction = mode < 0 ? nullptr : hostTrace;
  call(r);
}

}  // namespace iohost
