// The UI sink of tests: it records every message box, beep and debug line.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace plat {

// A sink that records everything and answers message boxes with a fixed result.
class RecordingUiSink : public UiSink {
 public:
  struct Box {
    std::string text, caption;
    std::uint32_t style;
  };
  int messageBox(const std::string& text, const std::string& caption, std::uint32_t style) override;
  void beep(std::uint32_t frequency, std::uint32_t duration) override;
  void debugOutput(const std::string& text) override;

  std::vector<Box> boxes();
  std::vector<std::string> debugLines();
  int beeps();
  void clear();
  int answer = kIdOk;

 private:
  std::vector<Box> boxes_;
  std::vector<std::string> debug_;
  int beeps_ = 0;
  std::mutex mutex_;
};

}  // namespace plat
