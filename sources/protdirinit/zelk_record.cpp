// The driver's record in the protocol directory and the test that recognises it.
#include "zelk_record.h"

namespace protdir {

bool tagIsZelk(const std::uint8_t* tag) {
  static constexpr std::size_t kTagBytesTested = 6;
  static constexpr char kName[] = "ZELK";
  std::size_t kept = 0;
  for (std::size_t i = 0; i < kTagBytesTested && kept < 4; ++i) {
    std::uint8_t c = tag[i];
    if (c < 30) continue;
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c != static_cast<std::uint8_t>(kName[kept])) return false;
    ++kept;
  }
  return kept == 4;
}

}  // namespace protdir
