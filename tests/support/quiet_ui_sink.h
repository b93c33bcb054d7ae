// A UI sink that shows nothing and answers every message box with OK: for the helper programs of
// the tests, whose output the test reads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

namespace test_support {

class QuietUiSink : public plat::UiSink {
 public:
  int messageBox(const std::string&, const std::string&, std::uint32_t) override {
    return plat::kIdOk;
  }
  void beep(std::uint32_t, std::uint32_t) override {}
  void debugOutput(const std::string&) override {}
};

}  // namespace test_support
