// A download event as the recording callbacks of the history tests keep it.
#pragma once

#include <cstdint>
#include <ostream>

namespace history_test {

struct Event {
  std::uint32_t station;
  std::uint32_t rtuByte;
  std::int32_t event;
  std::int32_t table;
  std::uint32_t p1;
  std::uint32_t p2;
  bool operator==(const Event& o) const {
    return station == o.station && rtuByte == o.rtuByte && event == o.event && table == o.table &&
           p1 == o.p1 && p2 == o.p2;
  }
};
std::ostream& operator<<(std::ostream& out, const Event& e);

}  // namespace history_test
