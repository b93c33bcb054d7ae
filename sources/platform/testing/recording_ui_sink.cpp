// The recording UI sink.
#include "platform/testing/recording_ui_sink.h"

namespace plat {

// Appends message boxes and debug texts to vectors and counts beeps, all under one mutex, so
// several threads may report while a test reads. The getters copy under the same lock, so a result
// the test already holds does not change with later calls.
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

// Leaves answer as it is: the test drops what was recorded but keeps its chosen reply.
void RecordingUiSink::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.clear();
  debug_.clear();
  beeps_ = 0;
}

}  // namespace plat
