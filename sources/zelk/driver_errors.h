// DriverError codes, carried in a record's `error` field.
#pragma once

#include <cstdint>

namespace zelk::err {

constexpr std::int32_t kNone = 0;
constexpr std::int32_t kResponseTooLong = 5;
constexpr std::int32_t kBadCrc = 6;
constexpr std::int32_t kShortWrite = 10;
constexpr std::int32_t kPurgeFailed = 11;
constexpr std::int32_t kNotSupported = 15;
constexpr std::int32_t kTimerFailed = 16;
constexpr std::int32_t kNoFreeChannel = 17;
constexpr std::int32_t kBadChannel = 18;
constexpr std::int32_t kNotQueued = 19;
constexpr std::int32_t kTimeout = 21;
constexpr std::int32_t kBadUnit = 22;
constexpr std::int32_t kUnitOffline = 23;
constexpr std::int32_t kBadDataType = 24;
constexpr std::int32_t kBadSpace = 25;
constexpr std::int32_t kNoFreeUnit = 26;
constexpr std::int32_t kNotifyFailed = 34;
constexpr std::int32_t kWriteNotAllowed = 36;
constexpr std::int32_t kWrongPeer = 40;
constexpr std::int32_t kOutsideBlock = 41;
constexpr std::int32_t kBlockBeyondResponse = 42;
constexpr std::int32_t kExceptionBase = 256;

// Port read codes that count toward a unit's error count like a time-out.
constexpr std::int32_t kPortCode517 = 517;
constexpr std::int32_t kPortCode530 = 530;

}  // namespace zelk::err
