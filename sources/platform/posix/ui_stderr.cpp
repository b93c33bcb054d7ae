// The POSIX UI sink: message boxes, beeps and debugger output go to stderr.
#include <cstdio>
#include <mutex>

#include "internal.h"
#include "platform/ui.h"

namespace plat {
namespace detail {
namespace {

class StderrSink : public UiSink {
 public:
  // Nobody can answer on stderr: the box takes its default (first) button.
  int messageBox(const std::string& text, const std::string& caption,
                 std::uint32_t style) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    switch (style & 0x0F) {
      case kMbYesNo:
      case 0x03:  // MB_YESNOCANCEL
        return kIdYes;
      case 0x02:   // MB_ABORTRETRYIGNORE
        return 3;  // IDABORT
      case 0x05:   // MB_RETRYCANCEL
        return 4;  // IDRETRY
      default:
        return kIdOk;
    }
  }
  void beep(std::uint32_t, std::uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
  void debugOutput(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

UiSink& platformUiSink() {
  static StderrSink* sink = new StderrSink;
  return *sink;
}

}  // namespace detail
}  // namespace plat
