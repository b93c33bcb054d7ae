// Faults that a test or the program's user can ask the simulated RTUs to make, one per request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtusim {

enum class FaultKind {
  kNone,
  kSilence,          // no answer (the request is still carried out)
  kTruncate,         // only the first `value` bytes of the answer frame are sent
  kBadCrc,           // the check bytes are wrong (serial lines; Modbus/TCP has none)
  kOtherStation,     // the answer carries another station address
  kOtherFunction,    // the answer carries another function code
  kNoise,            // `value` noise bytes go out before the answer
  kDelay,            // the answer goes out `value` ms late (on the injectable clock)
  kException,        // an exception answer with code `value`; the request is not carried out
  kCarrierLost,      // the carrier drops (modem status) and nothing is answered
  kCloseConnection,  // the connection closes instead of an answer (TCP; a lent channel fails)
  kCorruptByte,      // byte `value` of the answer (RTU layout, 0 = address) is XORed with `mask`,
                     // the check bytes are then made right again
};

struct Fault {
  FaultKind kind = FaultKind::kNone;
  std::uint32_t value = 0;
  std::uint8_t mask = 0xFF;
};

// "silence", "truncate:3", "badcrc", "station", "function", "noise:4", "delay:1500",
// "exception:2", "carrier", "close", "corrupt:4:0x01". False when the text is not one of them.
bool parseFault(const std::string& text, Fault* out);
std::string faultHelp();

// Applies the byte-level part of a fault to a whole answer frame. rtuFrame is address, PDU and
// check bytes; tcpFrame is the MBAP header, unit and PDU. The kinds that are not byte changes
// (silence, delay, carrier, close) leave the bytes alone.
void applyToRtuFrame(const Fault& fault, std::vector<std::uint8_t>* rtuFrame);
void applyToTcpFrame(const Fault& fault, std::vector<std::uint8_t>* tcpFrame);

}  // namespace rtusim
