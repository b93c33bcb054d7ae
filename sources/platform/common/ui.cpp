// The UI sink in force and the recording sink of tests.
#include "platform/ui.h"

#include <atomic>

#include "internal.h"
#include "platform/process_seam.h"

namespace plat {
namespace {
std::atomic<UiSink*> installed{nullptr};

// The program's sink, reached through the program's seam table on every call.
class ProgramUiSink : public UiSink {
 public:
  int messageBox(const std::string& text, const std::string& caption,
                 std::uint32_t style) override {
    return sharedProcessSeam()->messageBox(text.c_str(), caption.c_str(), style);
  }
  void beep(std::uint32_t frequency, std::uint32_t duration) override {
    sharedProcessSeam()->beep(frequency, duration);
  }
  void debugOutput(const std::string& text) override {
    sharedProcessSeam()->debugOutput(text.c_str());
  }
};

// A sink installed in this copy of the seam wins; otherwise the program's sink when the program
// shares its seam; otherwise the platform's own.
UiSink& sink() {
  if (UiSink* s = installed.load()) return *s;
  if (sharedProcessSeam() != nullptr) {
    static ProgramUiSink program;
    return program;
  }
  return detail::platformUiSink();
}
}  // namespace

int messageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
  return sink().messageBox(text, caption, style);
}
void beep(std::uint32_t frequency, std::uint32_t duration) {
  sink().beep(frequency, duration);
}
void debugOutput(const std::string& text) {
  sink().debugOutput(text);
}
void setUiSink(UiSink* s) {
  installed.store(s);
}

int RecordingUiSink::messageBox(const std::string& text, const std::string& caption,
                                std::uint32_t style) {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.push_back(Box{text, caption, style});
  return answer;
}

void RecordingUiSink::beep(std::uint32_t, std::uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++beeps_;
}

void RecordingUiSink::debugOutput(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  debug_.push_back(text);
}

std::vector<RecordingUiSink::Box> RecordingUiSink::boxes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

std::vector<std::string> RecordingUiSink::debugLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return debug_;
}

int RecordingUiSink::beeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return beeps_;
}

void RecordingUiSink::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.clear();
  debug_.clear();
  beeps_ = 0;
}

}  // namespace plat
