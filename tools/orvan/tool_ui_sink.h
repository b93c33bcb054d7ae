// The tool's sink for the library's user interface calls: a message box is one line on the error
// stream; the library's debugger output (an unseen channel on Windows) is not shown, so that a
// failure is told once, by the tool's own message.
#pragma once

#include <ostream>
#include <string>

#include "platform/ui.h"

namespace orvantool {

class ToolUiSink : public plat::UiSink {
 public:
  explicit ToolUiSink(std::ostream& err) : err_(err) {}
  // "orvan: [caption] text"; the box takes its first button, as nobody can answer.
  int messageBox(const std::string& text, const std::string& caption, std::uint32_t style) override;
  void beep(std::uint32_t, std::uint32_t) override {}
  void debugOutput(const std::string&) override {}

 private:
  std::ostream& err_;
};

}  // namespace orvantool
