// info (log-on and identity), detect (slave detection), choices (lists of choices).
#include <cstdio>
#include <memory>

#include "commands.h"
#include "context.h"

namespace orvantool {
namespace {

// The code is kept as text so that it can be checked by NumberIn and converted by Number, which
// lets the user write 0x1234; the default has to be valid text too.
struct InfoArgs {
  std::string password;
  std::string code = "0";
  bool remember = false;
};

// Two digits for each byte with a blank between them: the bytes 0A FF give "0A FF", and size 0
// gives an empty string. The buffer holds exactly a blank, two digits and the terminator.
std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  char hex[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += hex;
  }
  return text;
}

// The identity shown is what the log-on itself returns, so a refused log-on prints no record, only
// the failure.
int Info(Context& c, const InfoArgs& a) {
  LogonInfo info = {};
  const std::uint32_t mode = a.remember ? ORVAN_LOGON_MODE_REMEMBER : ORVAN_LOGON_MODE_IDENTIFY;
  if (OrvanLogon(c.handle, c.station(), a.password.c_str(),
                 static_cast<std::uint32_t>(Number(a.code)), mode, &info, 0) == 0) {
    return c.FailLast("log-on");
  }
  // The text fields are copied up to their terminating zero, while raw_info is printed at its full
  // declared size, zeros included. The time appears twice, as text that follows --utc and as the
  // plain number for scripts.
  c.output.Record({{"station", info.station},
                   {"device_type", info.deviceType},
                   {"model", std::string(info.modelName)},
                   {"os_version", info.osVersion},
                   {"rtu_byte", info.rtuByte},
                   {"status_bits", info.statusBits},
                   {"text_a", std::string(info.textA)},
                   {"text_b", std::string(info.textB)},
                   {"word_a", info.wordA},
                   {"word_b", info.wordB},
                   {"word_c", info.wordC},
                   {"raw_info", Hex(info.rawInfo, sizeof info.rawInfo)},
                   {"time", IsoTime(info.time, c.options.utc)},
                   {"time_seconds", info.time}});
  return kExitDone;
}

struct DetectArgs {
  bool scanBaud = false;
};

// The search is a single blocking library call, so the progress can only go from 0 to 1. It is
// finished before the result is tested, so that happens on failure too.
int Detect(Context& c, const DetectArgs& a) {
  Progress progress(c.err(), c.progressShown(), "detect", "probes");
  progress.Update(0, 1);
  // The station is both input and output: it goes in as the --station value, and the record shows
  // what the call leaves in it.
  std::uint32_t station = c.station(), baud = 0, parity = 0;
  const OrvanBool ok =
      OrvanDetectSlave(c.handle, a.scanBaud ? 1u : 0u, &station, &baud, &parity, 0);
  progress.Update(1, 1);
  progress.Finish();
  if (ok == 0) return c.FailLast("detect");
  // Code 2 is even and 1 is odd; any other value is shown as N.
  const char* parityName = parity == 2 ? "E" : parity == 1 ? "O" : "N";
  c.output.Record({{"station", station}, {"baud", baud}, {"parity", parityName}});
  return kExitDone;
}

struct ChoicesArgs {
  std::string list;
};

// The library hands back one block of count items, each itemSize bytes wide, which the caller must
// release with OrvanFree. Each row gets its own copy of the text, and the block is freed only
// after the last one is made.
int Choices(Context& c, const ChoicesArgs& a) {
  std::uint8_t firstByte = 0;
  std::uint32_t count = 0, itemSize = 0;
  char* items = nullptr;
  if (OrvanGetListOfChoicesA(c.handle, c.station(), static_cast<std::uint32_t>(Number(a.list)),
                             &firstByte, &count, &itemSize, &items, 0) == 0) {
    return c.FailLast("list of choices " + a.list);
  }
  c.output.Begin({{"index", 5}, {"item", 20}});
  for (std::uint32_t i = 0; i < count; ++i) {
    // Items lie at fixed distances, so with an itemSize of 20 item 3 starts at byte 60. Widening
    // before the multiplication keeps the product from wrapping at 32 bits where size_t is larger.
    const char* item = items + static_cast<std::size_t>(i) * itemSize;
    // An item that fills its whole width has no terminating zero, so itemSize bounds the search.
    std::size_t length = 0;
    while (length < itemSize && item[length] != '\0') ++length;
    c.output.Row({i, std::string(item, length)});
  }
  c.output.End();
  OrvanFree(items);
  return kExitDone;
}

}  // namespace

void AddIdentityCommands(CLI::App& app, CommandTable& table) {
  // Each command's arguments are shared with its lambda, since parsing and running both happen
  // after this function returns. The variable cmd is reused for the next command, so options must
  // be added before it is reassigned.
  auto info = std::make_shared<InfoArgs>();
  CLI::App* cmd = app.add_subcommand("info", "Log on to the RTU and show its identity");
  cmd->add_option("--password", info->password, "Log-on password (at most 8 characters)");
  cmd->add_option("--code", info->code, "Log-on code (0..0xFFFF)")->check(NumberIn(0, 0xFFFF));
  cmd->add_flag("--remember", info->remember,
                "Log on in mode 1: the library remembers the credentials for later services");
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 info --password SECRET --code 0x1234");
  table.Add(cmd, [info](Context& c) { return Info(c, *info); });

  auto detect = std::make_shared<DetectArgs>();
  cmd = app.add_subcommand("detect", "Find the RTU at --station on a serial line");
  cmd->add_flag("--scan-baud", detect->scanBaud, "Also try the other line speeds");
  cmd->footer("Example: orvan --serial /dev/ttyS0 -a 3 detect --scan-baud");
  table.Add(cmd, [detect](Context& c) { return Detect(c, *detect); });

  auto choices = std::make_shared<ChoicesArgs>();
  cmd = app.add_subcommand("choices", "Read a list of choices");
  // The range check runs while the line is parsed, so Choices can convert the text without testing
  // it again.
  cmd->add_option("LIST", choices->list, "List number")->required()->check(NumberIn(0, 0xFFFF));
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 choices 12");
  table.Add(cmd, [choices](Context& c) { return Choices(c, *choices); });
}

}  // namespace orvantool
