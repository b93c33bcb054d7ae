// The Windows UI sink: message boxes, beeps and debugger output (Win32 pass-through).
#include "platform/ui.h"

#include <windows.h>

#include "internal.h"

namespace plat {
namespace detail {
namespace {

class Win32Sink : public UiSink {
 public:
  int messageBox(const std::string& text, const std::string& caption,
                 std::uint32_t style) override {
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
  }
  void beep(std::uint32_t frequency, std::uint32_t duration) override { Beep(frequency, duration); }
  void debugOutput(const std::string& text) override { OutputDebugStringA(text.c_str()); }
};

}  // namespace

UiSink& platformUiSink() {
  static Win32Sink* sink = new Win32Sink;
  return *sink;
}

}  // namespace detail
}  // namespace plat
