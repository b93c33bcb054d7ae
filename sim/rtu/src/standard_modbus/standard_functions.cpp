// Standard Modbus function codes 1, 2, 3, 4, 5, 6, 15 and 16 of the simulated RTUs.
#include "rtu_sim/model.h"

// Both bit reads (1, 2) see the station's one bit space and both register reads (3, 4) its one
// register space.

namespace rtusim {
namespace {

// Joins two bytes, high one first: 12 34 gives 0x1234. The caller must have checked that both
// exist.
std::uint16_t word(const Request& r, std::size_t at) {
  return static_cast<std::uint16_t>((r.data[at] << 8) | r.data[at + 1]);
}

void putWord(Pdu* pdu, std::uint16_t v) {
  pdu->push_back(static_cast<std::uint8_t>(v >> 8));
  pdu->push_back(static_cast<std::uint8_t>(v & 0xFF));
}

bool inSpace(std::uint32_t start, std::uint32_t count) {
  // The sum is made in 32 bits, so start 65535 with count 2 gives 65537 and does not wrap to 1.
  return start + count <= kSpaceSize;
}

Pdu readBits(Station& st, const Request& r) {
  if (r.size != 4) return exceptionPdu(r.function, kIllegalDataValue);
  std::uint16_t start = word(r, 0), count = word(r, 2);
  // The quantity is tested before the address range, which decides the exception when both are
  // wrong. 2000 bits make 250 bytes, so the byte count fits in one byte.
  if (count < 1 || count > 2000) return exceptionPdu(r.function, kIllegalDataValue);
  if (!inSpace(start, count)) return exceptionPdu(r.function, kIllegalDataAddress);
  Pdu pdu{r.function, static_cast<std::uint8_t>((count + 7) / 8)};
  for (std::uint32_t i = 0; i < count; ++i) {
    // A new byte starts every 8 bits and the lowest address takes the lowest bit: with only the
    // first and third bits set the byte is 0x05. Unused upper bits stay 0.
    if (i % 8 == 0) pdu.push_back(0);
    if (st.bits[start + i]) pdu.back() |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  return pdu;
}

Pdu readRegisters(Station& st, const Request& r) {
  if (r.size != 4) return exceptionPdu(r.function, kIllegalDataValue);
  std::uint16_t start = word(r, 0), count = word(r, 2);
  // 125 registers make 250 bytes, which still fits the one-byte count.
  if (count < 1 || count > 125) return exceptionPdu(r.function, kIllegalDataValue);
  if (!inSpace(start, count)) return exceptionPdu(r.function, kIllegalDataAddress);
  Pdu pdu{r.function, static_cast<std::uint8_t>(count * 2)};
  for (std::uint32_t i = 0; i < count; ++i) putWord(&pdu, st.registers[start + i]);
  return pdu;
}

// Repeats the first four data bytes: address and value for a single write, start and quantity for
// a multiple one. Each caller has checked that they are there.
Pdu echo(const Request& r) {
  Pdu pdu(5);
  pdu[0] = r.function;
  for (std::size_t i = 0; i < 4; ++i) pdu[1 + i] = r.data[i];
  return pdu;
}

Pdu writeBit(Station& st, const Request& r) {
  if (r.size != 4) return exceptionPdu(r.function, kIllegalDataValue);
  std::uint16_t value = word(r, 2);
  // On is 0xFF00 and off is 0x0000; other values are refused, not rounded to on.
  if (value != 0xFF00 && value != 0x0000) return exceptionPdu(r.function, kIllegalDataValue);
  st.bits[word(r, 0)] = value == 0xFF00 ? 1 : 0;
  return echo(r);
}

Pdu writeRegister(Station& st, const Request& r) {
  if (r.size != 4) return exceptionPdu(r.function, kIllegalDataValue);
  st.registers[word(r, 0)] = word(r, 2);
  return echo(r);
}

Pdu writeBits(Station& st, const Request& r) {
  // Five bytes must be present before the byte count at data[4] can be read.
  if (r.size < 5) return exceptionPdu(r.function, kIllegalDataValue);
  std::uint16_t start = word(r, 0), count = word(r, 2);
  std::uint8_t bytes = r.data[4];
  // The quantity, the byte count and the real size must agree: 10 bits need 2 bytes, so a request
  // of 7. Nothing is written until this and the address test have passed.
  if (count < 1 || count > 1968 || bytes != (count + 7) / 8 || r.size != 5u + bytes) {
    return exceptionPdu(r.function, kIllegalDataValue);
  }
  if (!inSpace(start, count)) return exceptionPdu(r.function, kIllegalDataAddress);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Unpacks in the order readBits packs: bit 9 of the request is bit 1 of the second data byte.
    st.bits[start + i] = (r.data[5 + i / 8] >> (i % 8)) & 1;
  }
  return echo(r);
}

Pdu writeRegisters(Station& st, const Request& r) {
  if (r.size < 5) return exceptionPdu(r.function, kIllegalDataValue);
  std::uint16_t start = word(r, 0), count = word(r, 2);
  std::uint8_t bytes = r.data[4];
  // 123 registers take 246 bytes. Two registers need a byte count of 4 and a request size of 9.
  if (count < 1 || count > 123 || bytes != count * 2 || r.size != 5u + bytes) {
    return exceptionPdu(r.function, kIllegalDataValue);
  }
  if (!inSpace(start, count)) return exceptionPdu(r.function, kIllegalDataAddress);
  for (std::uint32_t i = 0; i < count; ++i) st.registers[start + i] = word(r, 5 + 2 * i);
  return echo(r);
}

std::size_t fixedSize(const std::uint8_t*, std::size_t) {
  // Address, function, two 16-bit words and two check bytes.
  return 8;
}

// Address, function, start, quantity, byte count, the bytes, check bytes.
std::size_t countedSize(const std::uint8_t* frame, std::size_t have) {
  // The byte count is the seventh byte, so until it has arrived the length is unknown and 0 is
  // returned. The 9 is those seven bytes plus two check bytes: two registers give 9 + 4 = 13.
  return have < 7 ? 0 : 9u + frame[6];
}

}  // namespace

void installStandardFunctions(RtuModel& model) {
  model.setHandler(1, {readBits, fixedSize});
  model.setHandler(2, {readBits, fixedSize});
  model.setHandler(3, {readRegisters, fixedSize});
  model.setHandler(4, {readRegisters, fixedSize});
  model.setHandler(5, {writeBit, fixedSize});
  model.setHandler(6, {writeRegister, fixedSize});
  // Only these two requests vary in length, so they need the size taken from the frame itself.
  model.setHandler(15, {writeBits, countedSize});
  model.setHandler(16, {writeRegisters, countedSize});
}

}  // namespace rtusim
