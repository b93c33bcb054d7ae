// A fixture that runs the driver against the fake host: command 0, one open channel with a unit
// table, helpers to build records and to answer frames.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "channel_table.h"
#include "ctregion_binding.h"
#include "driver_entry.h"
#include "driver_state.h"
#include "fake_host.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/ui.h"

namespace zelk::test {

// Every completion the host saw, in order.
std::vector<CommandRecord*>& completions();

class DriverTest : public ::testing::Test {
 protected:
  static constexpr std::int16_t kUnits = 4;

  void SetUp() override;
  void TearDown() override;

  CommandRecord record(std::uint8_t command, std::int16_t channel = 0);
  // Command 1 on a fresh PortState; returns the error.
  std::int32_t openChannel(const char* portName = "COM1");
  // Command 3 for the address and option texts; the probe stays queued or in flight.
  CommandRecord& openUnitRecord(const char* address, const char* option = "");
  // Opens a unit and answers its probe (InitType 2: 16 discrete inputs).
  std::int16_t openOnlineUnit(const char* address, const char* option = "");
  // openChannel() and openOnlineUnit("1"), the probe's frame taken: a channel ready for requests.
  std::int16_t openChannelWithUnit();
  // A read or write request.
  CommandRecord& request(std::uint8_t command, std::int16_t unit, std::int32_t space,
                         std::int32_t address, std::int16_t count, std::uint8_t dataType,
                         void* data);
  std::int32_t run(CommandRecord& r) { return driverEntry(&r); }
  // Answers the frame in flight with `pdu` plus its CRC.
  void answer(const Bytes& pdu) { fake.deliver(withCrc(pdu)); }

  PortState& port() { return *portState; }
  std::uint32_t counter(int i) { return portState->statistics.counters[i]; }

  FakeHost fake;
  plat::RecordingUiSink ui;
  std::unique_ptr<PortState> portState;
  std::vector<UnitRecord> unitTable;
  PortOpenBlock openBlock{};
  std::vector<std::unique_ptr<CommandRecord>> records;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> buffers;
  UnitOpenBlock unitBlock{};
};

}  // namespace zelk::test
