// A library for the dynamic-loading tests.
#include "platform/types.h"

extern "C" ZELK_EXPORT int zelk_test_answer() {
  return 42;
}
extern "C" ZELK_EXPORT int zelk_test_other() {
  return 7;
}
