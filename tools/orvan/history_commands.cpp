// history: chronologies and sampling tables, each table printed as soon as it is read.
#include <algorithm>
#include <memory>
#include <vector>

#include "commands.h"
#include "context.h"

namespace orvantool {
namespace {

// The RTU's count of sampling tables (device type 0): a byte of bank 0.
constexpr std::uint16_t kSamplingCountAddress = 0x01D0;
constexpr int kLastChronology = 2;
constexpr int kLastTable = 255;

struct HistoryArgs {
  // Text like the other numeric options; Number converts it when the command runs.
  std::string table = "1";
  bool all = false;
  std::string since;
  bool incremental = false;
  std::string stamps;
};

// The download's callback has no user argument: the progress of the one download running.
struct DownloadState {
  Progress* progress = nullptr;
  std::uint64_t doneBefore = 0;  // records of the tables already read
  bool failed = false;           // the table's end event said it failed
};
// Being global, it serves one download at a time, and History resets it before each one.
DownloadState g_download;

std::int32_t ORVAN_API OnDownload(std::uint32_t, std::uint32_t, std::int32_t event, std::int32_t,
                                  std::uint32_t p1, std::uint32_t p2) {
  DownloadState& s = g_download;
  if (event == ORVAN_DB_EVENT_PROGRESS) {
    s.progress->Update(s.doneBefore + p1, s.doneBefore + p2);
  } else if (event == ORVAN_DB_EVENT_TABLE_END) {
    if (p1 == 0) s.failed = true;
    s.doneBefore += p2;
  }
  return 1;
}

// What the RTU answers for a table it has not got: exception 2 for a chronology, no control
// block (ORVAN_E_INVALID_TABLE) for a sampling table.
bool IsAbsent(int table, std::uint32_t error) {
  return table <= kLastChronology ? error == ORVAN_E_COMM + 2 : error == ORVAN_E_INVALID_TABLE;
}

std::string TableList(const std::vector<int>& tables) {
  std::string text;
  for (int t : tables) text += (text.empty() ? "" : ", ") + std::to_string(t);
  return text.empty() ? "none" : text;
}

// The last table of --all: 2 + the RTU's count of sampling tables where it is set; 0 when it is
// not (0, or a byte that cannot be read): the sampling tables are then tried up to the first
// one the RTU has not got.
int LastTableOf(Context& c) {
  std::uint8_t count = 0;
  if (OrvanReadMemory(c.handle, c.station(), kSamplingCountAddress, 0, 1, &count, 0) == 0 ||
      count == 0) {
    return 0;
  }
  return kLastChronology + count;
}

// One history CSV, as examples/history_csv.c writes it: the time (ISO 8601 with its offset, or
// UTC with --utc), digital or analog, the RTU variable address and the value type code
// (decimal), the value.
std::vector<Column> HistoryColumns() {
  return {{"time", 25}, {"kind", 7}, {"address", 7}, {"type", 4}, {"value", 11}};
}

std::vector<nlohmann::json> HistoryRow(const HistoryRecord& r, bool utc) {
  return {IsoTime(r.time, utc), (r.ident & 0x8000u) != 0 ? "analog" : "digital", r.ident & 0x7FFFu,
          r.ident >> 16, r.value};
}

enum class TableOutcome { kRead, kAbsent, kFailed };

// Downloads one table and prints its records, oldest first, the heading before the first table.
TableOutcome ReadTable(Context& c, int table, std::uint32_t mode, std::uint32_t since,
                       bool* headingDone, std::uint32_t* error) {
  g_download.failed = false;
  HistoryRecord* records = nullptr;
  std::int32_t count = 0;
  const OrvanBool ok = OrvanDownloadDB(c.handle, c.deviceType(), c.station(), 0, table, 0, mode,
                                       since, OnDownload, &records, &count, 0);
  *error = LastOrvanError();
  if (ok == 0 || g_download.failed) {
    if (ok != 0) OrvanFree(records);
    return IsAbsent(table, *error) ? TableOutcome::kAbsent : TableOutcome::kFailed;
  }
  if (!*headingDone) {
    c.output.Begin(HistoryColumns());
    *headingDone = true;
  }
  std::vector<HistoryRecord> rows(records, records + count);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const HistoryRecord& a, const HistoryRecord& b) { return a.time < b.time; });
  for (const HistoryRecord& r : rows) c.output.Row(HistoryRow(r, c.options.utc));
  OrvanFree(records);
  return TableOutcome::kRead;
}

std::vector<int> Remaining(int from, int last) {
  std::vector<int> tables;
  for (int t = from; t <= last; ++t) tables.push_back(t);
  return tables;
}

int History(Context& c, const HistoryArgs& a) {
  std::int64_t since = 0;
  if (!a.since.empty() && !ParseTime(a.since, &since)) {
    c.err() << "orvan: history: bad time '" << a.since << "'\n";
    return kExitUsage;
  }
  if (!a.stamps.empty() && OrvanSetTimeStampFilename(a.stamps.c_str()) == 0) {
    return c.Fail(Failure{kExitLocal, LastFailure("timestamp file " + a.stamps).message});
  }
  const std::uint32_t mode = a.incremental ? ORVAN_DB_INCREMENTAL : 0;
  const int first = static_cast<int>(Number(a.table));
  const int lastKnown = a.all ? LastTableOf(c) : first;
  // Without the RTU's count: up to the first sampling table the RTU has not got.
  const bool probing = a.all && lastKnown == 0;
  const int last = probing ? kLastTable : std::max(first, lastKnown);
  Stepwise stepwise(c.env);
  Progress progress(c.err(), c.progressShown(), "history", "records");
  g_download = DownloadState{};
  g_download.progress = &progress;
  bool headingDone = false;
  std::vector<int> found, absent;
  for (int table = first; table <= last; ++table) {
    const std::string stopped = "history: interrupted; tables read: " + TableList(found) +
                                "; not read: " +
                                (probing ? "table " + std::to_string(table) + " and any after it"
                                         : "tables " + TableList(Remaining(table, last)));
    if (c.stopRequested()) {
      SetStopNote("");
      progress.Finish();
      if (!headingDone) c.output.Begin(HistoryColumns());
      c.output.End();
      c.err() << "orvan: " << stopped << "\n";
      return kExitInterrupted;
    }
    SetStopNote(stopped);  // what a second Ctrl-C during this table says
    std::uint32_t error = 0;
    const TableOutcome outcome =
        ReadTable(c, table, mode, static_cast<std::uint32_t>(since), &headingDone, &error);
    if (outcome == TableOutcome::kRead) {
      found.push_back(table);
      continue;
    }
    if (outcome == TableOutcome::kAbsent && a.all) {
      absent.push_back(table);
      if (probing && table > kLastChronology) break;  // past the RTU's last sampling table
      continue;
    }
    SetStopNote("");
    progress.Finish();
    if (!headingDone) c.output.Begin(HistoryColumns());
    c.output.End();
    const std::string what = outcome == TableOutcome::kAbsent
                                 ? "history: table " + std::to_string(table) + " is not on the RTU"
                                 : "history: table " + std::to_string(table) +
                                       " failed (tables read: " + TableList(found) + ")";
    return c.Fail(FailureOf(what, error));
  }
  SetStopNote("");
  progress.Finish();
  if (!headingDone) c.output.Begin(HistoryColumns());
  c.output.End();
  if (a.all) {
    c.err() << "orvan: history: tables read: " << TableList(found)
            << "; not on the RTU (skipped): " << TableList(absent) << "\n";
  }
  return kExitDone;
}

}  // namespace

void AddHistoryCommands(CLI::App& app, CommandTable& table) {
  auto history = std::make_shared<HistoryArgs>();
  CLI::App* cmd = app.add_subcommand(
      "history", "Download history: chronologies (tables 1, 2) and sampling tables (3 and up)");
  cmd->add_option("--table", history->table,
                  "The library's table number: 1 the digital chronology, 2 the analog "
                  "chronology, 3 and up the sampling tables (default 1); the first with --all")
      ->check(NumberIn(1, 255));
  cmd->add_flag("--all", history->all,
                "Every table from --table to the RTU's last; tables the RTU has not got are "
                "skipped and named");
  cmd->add_option("--since", history->since,
                  "Only records after TIME (YYYY-MM-DD[THH:MM[:SS]] local, or @SECONDS)")
      ->option_text("TIME")
      ->check(TimeText());
  cmd->add_flag("--incremental", history->incremental,
                "Only what is new since the last incremental download (see --stamps)");
  cmd->add_option("--stamps", history->stamps, "The timestamp file of incremental downloads")
      ->option_text("FILE");
  cmd->footer(
      "Each table is printed as soon as it is read (oldest record first); Ctrl-C keeps what is\n"
      "printed, names the tables not read and exits with 130.\n"
      "Examples:\n  orvan --tcp 127.0.0.1:1502 --csv history --all > history.csv\n"
      "  orvan --tcp 127.0.0.1:1502 history --table 3 --since 2024-03-01T08:00\n"
      "  orvan --tcp 127.0.0.1:1502 history --all --incremental --stamps stamps.dat");
  table.Add(cmd, [history](Context& c) { return History(c, *history); });
}

}  // namespace orvantool
