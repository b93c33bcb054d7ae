// The tool's sink for the library's message boxes, beeps and debugger output.
#include "tool_ui_sink.h"

namespace orvantool {

int ToolUiSink::messageBox(const std::string& text, const std::string& caption,
                           std::uint32_t style) {
  err_ << "orvan: [" << caption << "] " << text << "\n";
  err_.flush();
  switch (style & 0x0F) {
    case plat::kMbYesNo:
    case 0x03:  // yes, no, cancel
      return plat::kIdYes;
    case 0x02:   // abort, retry, ignore
      return 3;  // abort
    case 0x05:   // retry, cancel
      return 4;  // retry
    default:
      return plat::kIdOk;
  }
}

}  // namespace orvantool
