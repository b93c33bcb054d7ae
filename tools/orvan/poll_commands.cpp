// poll: a set of values read again and again, decoded as the driver's types, with a summary of
// the reads, the failures and the round-trip times.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "commands.h"
#include "context.h"
#include "platform/clock.h"

namespace orvantool {
namespace {

struct PollArgs {
  std::string kind, address, count = "1";
  std::string interval = "1000", rounds = "0";
  std::string as = "uint16", wordOrder = "high-first";
};

// Words per value of each decoding (of word registers).
int WordsPer(const std::string& as) {
  return as == "int16" || as == "uint16" ? 1 : 2;
}

// The value of `words` (one or two registers as read, in wire order) decoded as `as`.
nlohmann::json Decode(const std::string& as, bool lowFirst, const std::uint16_t* words) {
  if (as == "uint16") return words[0];
  if (as == "int16") return static_cast<std::int16_t>(words[0]);
  const std::uint16_t high = lowFirst ? words[1] : words[0];
  const std::uint16_t low = lowFirst ? words[0] : words[1];
  if (as == "long10000") return static_cast<std::int64_t>(high) * 10000 + low;
  const std::uint32_t bits = (static_cast<std::uint32_t>(high) << 16) | low;
  if (as == "uint32") return bits;
  if (as == "int32") return static_cast<std::int32_t>(bits);
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return static_cast<double>(f);
}

std::string HexWords(const std::uint16_t* words, int n) {
  std::string text;
  char hex[8];
  for (int i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%04X" : " %04X", words[i]);
    text += hex;
  }
  return text;
}

struct Summary {
  std::uint64_t reads = 0, failures = 0;
  std::uint32_t minMs = 0xFFFFFFFFu, maxMs = 0;
  std::uint64_t totalMs = 0;
  int lastStatus = kExitDone;

  void Answered(std::uint32_t ms) {
    ++reads;
    minMs = std::min(minMs, ms);
    maxMs = std::max(maxMs, ms);
    totalMs += ms;
  }
  std::string Text() const {
    const std::uint64_t answered = reads;
    std::string text = "poll: " + std::to_string(reads + failures) + " reads, " +
                       std::to_string(answered) + " answered, " + std::to_string(failures) +
                       " failed";
    if (answered > 0) {
      char times[96];
      std::snprintf(times, sizeof times, "; round trip min %u ms, mean %.1f ms, max %u ms", minMs,
                    static_cast<double>(totalMs) / static_cast<double>(answered), maxMs);
      text += times;
    }
    return text;
  }
};

// One read of the set: the raw values (words, or bits, or double words) or false.
bool ReadOnce(Context& c, int kind, std::uint32_t address, int count,
              std::vector<std::int32_t>* raw) {
  raw->assign(static_cast<std::size_t>(count), 0);
  return OrvanReadAbsolute(c.handle, c.station(), kind, address, count, raw->data(), 0) != 0;
}

void PrintRound(Context& c, std::uint64_t round, std::uint32_t address, int kind, const PollArgs& a,
                const std::vector<std::int32_t>& raw) {
  const std::string time = IsoTime(plat::timeNow(), c.options.utc);
  const bool lowFirst = a.wordOrder == "low-first";
  if (kind != ORVAN_KIND_WORD) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const std::uint32_t step = kind == ORVAN_KIND_DOUBLE_WORD ? 2 : 1;
      const auto bits = static_cast<std::uint32_t>(raw[i]);
      const std::uint16_t words[2] = {static_cast<std::uint16_t>(bits >> 16),
                                      static_cast<std::uint16_t>(bits)};
      const nlohmann::json value =
          kind == ORVAN_KIND_BIT ? nlohmann::json(raw[i]) : Decode(a.as, false, words);
      c.output.Row({round, time, address + static_cast<std::uint32_t>(i) * step, value,
                    kind == ORVAN_KIND_BIT ? std::to_string(raw[i]) : HexWords(words, 2)});
    }
    return;
  }
  const int per = WordsPer(a.as);
  std::vector<std::uint16_t> words(raw.begin(), raw.end());
  for (std::size_t i = 0; i + static_cast<std::size_t>(per) <= words.size(); i += per) {
    c.output.Row({round, time, address + static_cast<std::uint32_t>(i),
                  Decode(a.as, lowFirst, &words[i]), HexWords(&words[i], per)});
  }
}

int Poll(Context& c, const PollArgs& a) {
  const int kind = a.kind == "bit"    ? ORVAN_KIND_BIT
                   : a.kind == "word" ? ORVAN_KIND_WORD
                                      : ORVAN_KIND_DOUBLE_WORD;
  if (kind == ORVAN_KIND_BIT && a.as != "uint16") {
    return c.Fail(Failure{kExitUsage, "poll: --as applies to word and dword, not to bits"});
  }
  if (kind == ORVAN_KIND_DOUBLE_WORD && WordsPer(a.as) == 1) {
    return c.Fail(Failure{kExitUsage,
                          "poll: a double word reads as int32, uint32, float or "
                          "long10000"});
  }
  const auto address = static_cast<std::uint32_t>(Number(a.address));
  const int values = static_cast<int>(Number(a.count));
  const int count = kind == ORVAN_KIND_WORD ? values * WordsPer(a.as) : values;
  const auto interval = static_cast<std::uint32_t>(Number(a.interval));
  const auto rounds = static_cast<std::uint64_t>(Number(a.rounds));
  c.output.Begin({{"round", 5}, {"time", 25}, {"address", 7, true}, {"value", 11}, {"raw", 9}});
  Summary summary;
  Stepwise stepwise(c.env);
  std::vector<std::int32_t> raw;
  for (std::uint64_t round = 1; rounds == 0 || round <= rounds; ++round) {
    if (c.stopRequested()) break;
    const std::uint32_t start = plat::tickCount();
    if (ReadOnce(c, kind, address, count, &raw)) {
      summary.Answered(plat::tickCount() - start);
      PrintRound(c, round, address, kind, a, raw);
    } else {
      ++summary.failures;
      const Failure f = LastFailure("poll: round " + std::to_string(round));
      summary.lastStatus = f.status;
      c.err() << "orvan: " << f.message << "\n";
    }
    if (rounds != 0 && round == rounds) break;
    if (c.stopRequested()) break;
    plat::sleepMs(interval);
  }
  c.output.End();
  c.err() << "orvan: " << summary.Text() << "\n";
  return summary.failures == 0 ? kExitDone : summary.lastStatus;
}

}  // namespace

void AddPollCommands(CLI::App& app, CommandTable& table) {
  auto poll = std::make_shared<PollArgs>();
  CLI::App* cmd = app.add_subcommand(
      "poll", "Read values again and again; Ctrl-C (or --count) ends with a summary");
  cmd->add_option("KIND", poll->kind, "bit, word or dword")
      ->required()
      ->check(CLI::IsMember({"bit", "word", "dword"}));
  cmd->add_option("ADDRESS", poll->address, "Absolute address (0-based, the library's)")
      ->required()
      ->check(NumberIn(0, 65535));
  cmd->add_option("COUNT", poll->count, "Number of values (default 1)")->check(NumberIn(1, 125));
  cmd->add_option("--interval", poll->interval, "Time between reads in ms (default 1000)")
      ->option_text("MS")
      ->check(NumberIn(0, 3600000));
  cmd->add_option("--count", poll->rounds, "Number of reads (default 0: until Ctrl-C)")
      ->option_text("N")
      ->check(NumberIn(0, 0x7FFFFFFF));
  cmd->add_option("--as", poll->as,
                  "Decoding of words: uint16 (default), int16, or of two words: int32, uint32, "
                  "float, long10000 (high word x 10000 + low word)")
      ->check(CLI::IsMember({"uint16", "int16", "int32", "uint32", "float", "long10000"}));
  cmd->add_option("--word-order", poll->wordOrder,
                  "Order of the two words of a value: high-first (default) or low-first")
      ->check(CLI::IsMember({"high-first", "low-first"}));
  cmd->footer(
      "The driver's types: long with LongDataType 1 is --as int32, with 3 --as int32 "
      "--word-order low-first,\nwith 0 (its default) --as long10000, with 2 --as long10000 "
      "--word-order low-first; real with\nFloatMode 0 (its default) is --as float --word-order "
      "low-first, with 1 --as float.\n"
      "Examples:\n  orvan --tcp 127.0.0.1:1502 poll word 0x5610 2 --interval 500 --count 10\n"
      "  orvan --tcp 127.0.0.1:1502 poll word 0x100 --as int32 --word-order low-first\n"
      "  orvan --serial /dev/ttyUSB0 poll bit 0x6E01");
  table.Add(cmd, [poll](Context& c) { return Poll(c, *poll); });
}

}  // namespace orvantool
