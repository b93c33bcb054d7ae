// The simulator's request side: Modbus RTU line framing or Modbus/TCP framing, then every
// function handler of the model, on the virtual clock.
//
// Input: flags (bit 0 Modbus/TCP, bit 1 appends the Modbus CRC to each piece, bit 2 a model that
// answers any station), then pieces: length, gap in milliseconds before the piece, bytes.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/crc.h"
#include "rtu_sim/model.h"
#include "rtu_sim/sessions.h"

namespace {

plat::VirtualClock g_clock;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::setClock(&g_clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  rtusim::RtuModel model;
  rtusim::Station& station = model.addStation(1);
  for (int i = 0; i < 16; ++i) station.registers[i] = static_cast<std::uint16_t>(0x0100 + i);
  model.addStation(2);
  model.setAnswerAnyStation(flags & 4);
  rtusim::RtuLineSession line(model);
  rtusim::TcpSession tcp(model);
  rtusim::Session& session = flags & 1 ? static_cast<rtusim::Session&>(tcp) : line;
  while (!in.empty()) {
    const std::size_t length = in.u8();
    g_clock.advance(in.u8());
    std::vector<std::uint8_t> piece = in.bytes(length);
    if (flags & 2) rtusim::appendCrc(&piece);
    session.feed(piece.data(), piece.size());
    if (session.closed()) break;
    session.collect();
  }
  g_clock.advance(60000);
  session.collect();
  return 0;
}
