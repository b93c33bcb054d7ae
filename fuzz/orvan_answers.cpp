// Orvan's services against answers from the fuzzer: a lent channel whose reads come from the
// input, on the virtual clock (waits cost nothing).
//
// Input: service, flags, 16 parameter bytes, then answers, one per request the library writes:
// length, cut (bytes per read, 0 = as many as asked), body. Flags: bit 0 appends the body's
// Modbus CRC (to a body that is not empty: an empty answer is silence), bit 1 asks the services to
// check the carrier, bit 2 reports the carrier present, bits 4-5 the attempts per request less one.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/modbus_crc.h"
#include "fuzz_input.h"
#include "orvan.h"
#include "orvan_services.h"
#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"

namespace {

constexpr ComHandle kHandle = 0x46555A5Au;

struct Answers {
  fuzz::Input* input = nullptr;
  bool fixCrc = false;
  bool carrier = true;
  std::vector<std::uint8_t> current;
  std::size_t at = 0;
  std::size_t cut = 0;
};
Answers g_answers;
plat::VirtualClock g_clock;

OrvanBool ORVAN_API WriteAnswer(ComHandle, const void*, std::uint32_t count, std::uint32_t* done,
                                OrvanOverlapped*) {
  // Each request written brings the next answer; an empty one is silence (no check bytes).
  fuzz::Answer answer = fuzz::ReadAnswer(*g_answers.input);
  g_answers.cut = answer.cut;
  g_answers.current = std::move(answer.body);
  if (g_answers.fixCrc && !g_answers.current.empty()) {
    const std::uint16_t crc =
        orvan::ModbusCrc16(g_answers.current.data(), g_answers.current.size());
    g_answers.current.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    g_answers.current.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  g_answers.at = 0;
  *done = count;
  return 1;
}

OrvanBool ORVAN_API ReadAnswer(ComHandle, void* buffer, std::uint32_t count, std::uint32_t* done,
                               OrvanOverlapped*) {
  std::size_t n = g_answers.current.size() - g_answers.at;
  if (g_answers.cut != 0 && n > g_answers.cut) n = g_answers.cut;
  if (n > count) n = count;
  if (n == 0) {
    g_clock.sleep(1000);  // the lender's own read time-out
  } else {
    std::memcpy(buffer, g_answers.current.data() + g_answers.at, n);
  }
  g_answers.at += n;
  *done = static_cast<std::uint32_t>(n);
  return 1;
}

OrvanBool ORVAN_API Purge(ComHandle, std::uint32_t) {
  return 1;
}

OrvanBool ORVAN_API ModemStatus(ComHandle, std::uint32_t* status) {
  *status = g_answers.carrier ? 0x80u : 0u;  // MS_RLSD_ON
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::setClock(&g_clock);
  fuzz::LoadOrvan("zelk-fuzz-orvan");
  AlternateCommApiSet set{};
  set.dwSize = sizeof set;
  set.pfnReadFile = ReadAnswer;
  set.pfnWriteFile = WriteAnswer;
  set.pfnPurgeComm = Purge;
  set.pfnGetCommModemStatus = ModemStatus;
  OrvanSetAlternateCommAPISet(&set);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::Input in(data, size);
  const fuzz::ServiceCall call = fuzz::ReadServiceCall(in);
  g_answers = Answers{};
  g_answers.input = &in;
  g_answers.fixCrc = call.flags & 1;
  g_answers.carrier = call.flags & 4;
  OrvanSetNumberOfRetries(1 + (call.flags >> 4 & 3));
  fuzz::CallService(call, kHandle, call.flags & 2 ? 1 : 0);
  return 0;
}
