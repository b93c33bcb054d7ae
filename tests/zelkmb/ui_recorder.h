// A UI sink that keeps message boxes and beeps in one ordered list, with the beep's tone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace zelkmb_test {

struct UiEvent {
  std::string text;  // the box's text, or "beep"
  std::string caption;
  std::uint32_t style = 0;      // box style
  std::uint32_t frequency = 0;  // beep
  std::uint32_t duration = 0;   // beep
};

class UiRecorder : public plat::UiSink {
 public:
  int messageBox(const std::string& text, const std::string& caption,
                 std::uint32_t style) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({text, caption, style, 0, 0});
    return plat::kIdOk;
  }
  void beep(std::uint32_t frequency, std::uint32_t duration) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({"beep", "", 0, frequency, duration});
  }
  void debugOutput(const std::string&) override {}

  std::vector<UiEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  // The texts in order ("beep" for a beep).
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const UiEvent& e : events()) out.push_back(e.text);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<UiEvent> events_;
};

// What a failed upload shows: the beep at 300 Hz for 1000 ms, then the box.
inline void ExpectFailureSignal(UiRecorder& ui, const std::string& text) {
  const std::vector<UiEvent> events = ui.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "beep");
  EXPECT_EQ(events[0].frequency, 300u);
  EXPECT_EQ(events[0].duration, 1000u);
  EXPECT_EQ(events[1].text, text);
  EXPECT_EQ(events[1].caption, "Zelk Driver");
  EXPECT_EQ(events[1].style, plat::kMbOk | plat::kMbIconExclamation);
}

}  // namespace zelkmb_test
