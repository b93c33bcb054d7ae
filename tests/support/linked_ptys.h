// Two ptys whose bytes socat relays to each other (POSIX): the interop tests put an independent
// Modbus peer on one end and open the other as a real serial port.
#pragma once

#include <string>

#include "platform/types.h"

namespace test_support {

// The names are links in a scratch directory of the process, <stem>-<pid>/<nameA><n> and
// <nameB><n>. socat gets no handle of the test's output (a test that dies must not leave ctest
// waiting for the end of its output) and ends after a minute without traffic (so it does not
// outlive a test that died).
class LinkedPtys {
 public:
  LinkedPtys(const std::string& stem, const std::string& nameA, const std::string& nameB);
  ~LinkedPtys();
  LinkedPtys(const LinkedPtys&) = delete;
  LinkedPtys& operator=(const LinkedPtys&) = delete;
  bool ok() const { return ok_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  plat::Handle process_ = plat::kInvalidHandle;
  std::string a_, b_;
  bool ok_ = false;
};

}  // namespace test_support
