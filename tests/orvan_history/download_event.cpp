// Printing a download event in a failed check.
#include "download_event.h"

namespace history_test {

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "{" << e.station << "," << e.rtuByte << ", event " << e.event << ", table "
             << e.table << ", " << e.p1 << ", " << e.p2 << "}";
}

}  // namespace history_test
