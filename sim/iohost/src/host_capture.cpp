// What the driver shows and reports: message boxes, frame traces, records reported through
// ordinal 13, and the host's record of misuse it tolerated.
#include <cstdio>

#include "host_parts.h"
#include "iohost/driver_error_text.h"
#include "iohost/report.h"

namespace iohost {
namespace {

// Gathers what the driver shows and reports, and echoes it as lines when options_.echo is set. The
// free functions at the end take no host argument, so they look it up with Host::current() and do
// nothing when there is none. Traces, reports and faults are lists guarded by mutex_, handed out
// as copies; message boxes and beeps are held by the UI sink instead.
constexpr std::size_t kTraceLimit = 100000;

std::string hex(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  // Room for a space, two digits and the terminating null; the bytes 0x01 0xAB become "01 AB".
  char text[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(text, sizeof text, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += text;
  }
  return out;
}

// Records the boxes like the platform's recording sink, and prints them when asked to.
class HostUiSink : public plat::RecordingUiSink {
 public:
  explicit HostUiSink(std::function<void(const std::string&)> echo) : echo_(std::move(echo)) {}
  int messageBox(const std::string& text, const std::string& caption,
                 std::uint32_t style) override {
    // Echoed before the base class records the box and supplies the answer.
    if (echo_) echo_("[message box] " + caption + ": " + boxTextLine(text));
    return plat::RecordingUiSink::messageBox(text, caption, style);
  }

 private:
  std::function<void(const std::string&)> echo_;
};

}  // namespace

void Host::echo(const std::string& line) {
  if (!options_.echo) return;
  // echoLine replaces stderr; a line never goes to both.
  if (options_.echoLine) {
    options_.echoLine(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void Host::installUiSink() {
  if (!options_.captureMessageBoxes) return;
  std::function<void(const std::string&)> echoBox;
  // Left empty without echo, which the sink checks before each call.
  if (options_.echo) echoBox = [this](const std::string& line) { echo(line); };
  uiSink_.reset(new HostUiSink(echoBox));
  uiSink_->answer = options_.messageBoxAnswer;
  plat::setUiSink(uiSink_.get());
}

void Host::removeUiSink() {
  if (!uiSink_) return;
  // Unregistered before it is destroyed, so that the platform never holds a pointer to a dead
  // sink. From here on messageBoxes() returns an empty list and beeps() returns 0.
  plat::setUiSink(nullptr);
  uiSink_.reset();
}

std::vector<plat::RecordingUiSink::Box> Host::messageBoxes() {
  return uiSink_ ? uiSink_->boxes() : std::vector<plat::RecordingUiSink::Box>();
}

int Host::beeps() {
  return uiSink_ ? uiSink_->beeps() : 0;
}

void Host::trace(const char* title, const std::uint8_t* bytes, std::int16_t length) {
  TraceEntry entry;
  // The title is the driver's text; at most 255 characters of it are taken.
  for (int i = 0; title != nullptr && i < 255 && title[i] != '\0'; ++i) entry.title += title[i];
  // A null pointer or a length of zero or less still gives an entry, with a title and no bytes.
  if (bytes != nullptr && length > 0) entry.bytes.assign(bytes, bytes + length);
  if (options_.echo)
    echo("[trace] " + entry.title + " " + hex(entry.bytes.data(), entry.bytes.size()));
  std::lock_guard<std::mutex> lock(mutex_);
  // Once the limit is reached the earliest entries stay and new ones are dropped, though they are
  // still echoed.
  if (traces_.size() < kTraceLimit) traces_.push_back(std::move(entry));
}

std::vector<TraceEntry> Host::traces() {
  std::lock_guard<std::mutex> lock(mutex_);
  return traces_;
}

void Host::clearTraces() {
  std::lock_guard<std::mutex> lock(mutex_);
  traces_.clear();
}

std::vector<ReportedRecord> Host::reports() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

void Host::noteFault(const std::string& text) {
  // Echoed before mutex_ is taken: the mutex is not recursive, so an echoLine that called faults()
  // under the lock would block itself.
  echo("[host fault] " + text);
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(text);
}

std::vector<std::string> Host::faults() {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

void ZELK_CDECL hostCompletion(zelk::CommandRecord* record) {
  Host* host = Host::current();
  if (host != nullptr && record != nullptr) host->completed(record);
}

void ZELK_CDECL hostTrace(const char* title, const std::uint8_t* bytes, std::int16_t length) {
  if (Host* host = Host::current()) host->trace(title, bytes, length);
}

void ZELK_CDECL hostReport(zelk::CommandRecord* record) {
  Host* host = Host::current();
  if (host == nullptr) return;
  if (record == nullptr) {
    host->noteFault("ordinal 13 with no record");
    return;
  }
  // Copies the fields, so later changes to the record do not alter the report.
  ReportedRecord r{zelk::loadCommand(*record), record->channel, record->unit, record->status,
                   record->error};
  if (host->options_.echo) {
    char text[96];
    // The status passes through an unsigned 16-bit type so that a negative value keeps four
    // digits: -1 prints as 0xFFFF, not 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "[driver report] command %d channel %d unit %d status 0x%04X ",
                  r.command, r.channel, r.unit,
                  static_cast<unsigned>(static_cast<std::uint16_t>(r.status)));
    host->echo(text + describeDriverError(r.error));
  }
  std::lock_guard<std::mutex> lock(host->mutex_);
  host->reports_.push_back(r);
}

}  // namespace iohost
