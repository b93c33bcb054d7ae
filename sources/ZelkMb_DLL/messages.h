// The bridge's message boxes and its failure beep, through the platform's UI sink.
#pragma once

#include <cstdint>

namespace zelkmb {

enum class Message {
  kTransferKind = 21,   // history kind not 1, 2 or 3
  kHistorySet = 22,     // the lent channel was refused, history upload
  kHistoryUpload = 23,  // the history upload failed
  kAlarmSet = 24,       // the lent channel was refused, alarm upload
  kAlarmUpload = 25,    // the alarm upload failed
  kAckSet = 26,         // the lent channel was refused, acknowledgement
  kAck = 27,            // the acknowledgement failed
};

constexpr const char kCaption[] = "Zelk Driver";
constexpr std::uint32_t kBeepFrequency = 300;
constexpr std::uint32_t kBeepDuration = 1000;

// The text of a message, spaces included.
const char* MessageText(Message message);
// A warning box with an OK button, caption "Zelk Driver".
void ShowMessage(Message message);
// 300 Hz for 1000 ms, the sound of an upload that failed.
void FailureBeep();

}  // namespace zelkmb
