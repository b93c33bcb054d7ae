// The user-interface sink: message boxes, beeps and debugger output. On POSIX they go to stderr;
// tests install a recorder (platform/testing/recording_ui_sink.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

// MessageBox styles and results (Win32 values).
constexpr std::uint32_t kMbOk = 0x00000000;
constexpr std::uint32_t kMbOkCancel = 0x00000001;
constexpr std::uint32_t kMbYesNo = 0x00000004;
constexpr std::uint32_t kMbIconHand = 0x00000010;
constexpr std::uint32_t kMbIconQuestion = 0x00000020;
constexpr std::uint32_t kMbIconExclamation = 0x00000030;
constexpr std::uint32_t kMbIconAsterisk = 0x00000040;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

class UiSink {
 public:
  virtual ~UiSink() = default;
  virtual int messageBox(const std::string& text, const std::string& caption,
                         std::uint32_t style) = 0;
  virtual void beep(std::uint32_t frequency, std::uint32_t duration) = 0;
  virtual void debugOutput(const std::string& text) = 0;
};

int messageBox(const std::string& text, const std::string& caption, std::uint32_t style);
void beep(std::uint32_t frequency, std::uint32_t duration);
void debugOutput(const std::string& text);

// Install a sink (nullptr restores the platform's). The caller keeps ownership.
void setUiSink(UiSink* sink);

}  // namespace plat
