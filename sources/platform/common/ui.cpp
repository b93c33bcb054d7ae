// The UI sink in force.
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

}  // namespace plat
