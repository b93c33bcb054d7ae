// alerts (the RTU's alert stack) and ack (acknowledging them).
#include <memory>

#include "commands.h"
#include "context.h"

namespace orvantool {
namespace {

// The acknowledgement: value 0x0081 written to register 0x5618.
constexpr std::uint32_t kAckRegister = 0x5618;
constexpr std::int32_t kAckValue = 0x0081;

struct AlertArgs {
  // Kept as text and converted by Number when the command runs. With -1000 at both ends the
  // request runs from the oldest alert to the newest.
  std::string from = "-1000", to = "-1000";
};

// Copies a fixed-size field up to its first zero byte, or whole if it has none. The size is tested
// before the byte is read, so a full field is never read past its end.
std::string TextOf(const char* field, std::size_t size) {
  std::size_t length = 0;
  while (length < size && field[length] != '\0') ++length;
  return std::string(field, length);
}

int Alerts(Context& c, const AlertArgs& a) {
  AlertRecord* records = nullptr;
  std::int32_t count = 0;
  if (OrvanReadMultipleAlerts(c.handle, c.deviceType(), static_cast<std::uint8_t>(c.station()),
                              static_cast<std::int32_t>(Number(a.from)),
                              static_cast<std::int32_t>(Number(a.to)), &records, &count, 0) == 0) {
    return c.FailLast("alerts");
  }
  c.output.Begin({{"code", 4},
                  {"attribute", 9},
                  {"bit7", 4},
                  {"bit6", 4},
                  {"time", 19},
                  {"message", 30},
                  {"text", 58}});
  for (std::int32_t i = 0; i < count; ++i) {
    const AlertRecord& r = records[i];
    const nlohmann::json time = r.time == 0xFFFFFFFFu
                                    ? nlohmann::json(nullptr)
                                    : nlohmann::json(IsoTime(r.time, c.options.utc));
    c.output.Row({r.code, r.attribute, r.statusBit7, r.statusBit6, time,
                  TextOf(r.message, sizeof r.message), TextOf(r.text, sizeof r.text)});
  }
  c.output.End();
  OrvanFree(records);
  return kExitDone;
}

int Acknowledge(Context& c) {
  const std::int32_t value = kAckValue;
  // One word is written, so the count is 1 and the library reads the value through the pointer
  // during the call.
  if (OrvanWriteAbsolute(c.handle, c.station(), ORVAN_KIND_WORD, kAckRegister, 1, &value, 0) == 0) {
    return c.FailLast("ack");
  }
  // Goes to the error stream, so that standard output carries only data.
  c.err() << "alerts acknowledged\n";
  return kExitDone;
}

}  // namespace

void AddAlertCommands(CLI::App& app, CommandTable& table) {
  // The parser fills these strings after this function has returned. The command's lambda holds a
  // copy of the shared pointer, which keeps them alive until it runs.
  auto alerts = std::make_shared<AlertArgs>();
  CLI::App* cmd = app.add_subcommand("alerts", "Read the RTU's alerts (oldest to newest)");
  cmd->add_option("--from", alerts->from,
                  "First code 0..255; -1000 the oldest (default); -N the N alerts up to --to")
      ->check(NumberIn(-1000, 255));
  cmd->add_option("--to", alerts->to,
                  "Last code 0..255; -1000 the newest (default); -N the N alerts from --from")
      ->check(NumberIn(-1000, 255));
  cmd->footer(
      "Examples:\n  orvan --tcp 127.0.0.1:1502 alerts\n"
      "  orvan --tcp 127.0.0.1:1502 --json alerts --from -10");
  table.Add(cmd, [alerts](Context& c) { return Alerts(c, *alerts); });

  cmd = app.add_subcommand("ack", "Acknowledge the alerts (0x0081 written to register 0x5618)");
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 ack");
  table.Add(cmd, [](Context& c) { return Acknowledge(c); });
}

}  // namespace orvantool
