// The driver's record in the protocol directory: its 64 bytes of field data and the test that
// recognises it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protdir {

// Field sizes of a protocol directory record (after the deletion flag): TAG 16, FILE 16,
// BITBLOCK 10, MAXLENGTH 10, OPTIONS 12.
inline constexpr std::size_t kFieldDataSize = 64;

// The ZELK record's field data: TAG "ZELK", FILE "ZELK", BITBLOCK "400" (right-aligned),
// MAXLENGTH "2000" (right-aligned), OPTIONS "0x37f", every other byte a blank.
inline constexpr char kZelkFieldData[kFieldDataSize + 1] =
    "ZELK            "
    "ZELK            "
    "       400"
    "      2000"
    "0x37f       ";

// Whether a record's TAG names the driver: of the first 6 bytes of the TAG, bytes below 30 are
// dropped, the letters a to z become upper case, and the first four that remain must be "ZELK".
// tag must point at 6 readable bytes.
bool tagIsZelk(const std::uint8_t* tag);

}  // namespace protdir
