// history: chronologies and sampling tables, merged and sorted by time.
#include <memory>

#include "commands.h"
#include "context.h"

namespace orvantool {
namespace {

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
  // Points to a local of History, so it is valid only while that function runs.
  Progress* progress = nullptr;
  std::uint64_t doneBefore = 0;  // records of the tables already read
  std::uint64_t expected = 0;    // records of the table being read
  int failedTable = 0;
};
// Being global, it serves one download at a time, and History resets it before each one.
DownloadState g_download;

std::int32_t ORVAN_API OnDownload(std::uint32_t, std::uint32_t, std::int32_t event,
                                  std::int32_t table, std::uint32_t p1, std::uint32_t p2) {
  DownloadState& s = g_download;
  if (event == ORVAN_DB_EVENT_PROGRESS) {
    s.expected = p2;
    // Progress counts over all tables: after a first table of 100 records, 20 of 50 in the second
    // shows as 120 of 150. The total grows as each table becomes known.
    s.progress->Update(s.doneBefore + p1, s.doneBefore + p2);
  } else if (event == ORVAN_DB_EVENT_TABLE_END) {
    // For this event a zero p1 marks a failed table. Only the first one is kept, so later failures
    // do not change the table named in the message.
    if (p1 == 0 && s.failedTable == 0) s.failedTable = table;
    // The finished table's records become the base for the next table's progress.
    s.doneBefore += p2;
    s.expected = 0;
  }
  return 1;
}

int History(Context& c, const HistoryArgs& a) {
  // Stays 0 without --since.
  std::int64_t since = 0;
  if (!a.since.empty() && !ParseTime(a.since, &since)) {
    c.err() << "orvan: history: bad time '" << a.since << "'\n";
    return kExitUsage;
  }
  if (!a.stamps.empty() && OrvanSetTimeStampFilename(a.stamps.c_str()) == 0) {
    // Only the message of the library's failure is used; the status is set to local whatever its
    // code maps to.
    return c.Fail(Failure{kExitLocal, LastFailure("timestamp file " + a.stamps).message});
  }
  std::uint32_t mode = 0;
  if (a.all) mode |= ORVAN_DB_ALL_TABLES;
  if (a.incremental) mode |= ORVAN_DB_INCREMENTAL;
  Progress progress(c.err(), c.progressShown(), "history", "records");
  // Removes the counts and the failed table of an earlier download before the callback can add to
  // them.
  g_download = DownloadState{};
  g_download.progress = &progress;
  HistoryRecord* records = nullptr;
  std::int32_t count = 0;
  const OrvanBool ok = OrvanDownloadDB(
      c.handle, c.deviceType(), c.station(), 0, static_cast<std::int32_t>(Number(a.table)), 0, mode,
      static_cast<std::uint32_t>(since), OnDownload, &records, &count, 0);
  // Saved right after the download because it is needed only after the rows are written, and the
  // calls in between could change the last error.
  const std::uint32_t error = LastOrvanError();
  progress.Finish();
  if (ok == 0) return c.FailLast("history");
  c.output.Begin({{"time", 19}, {"ident", 10, true}, {"address", 7, true}, {"value", 11}});
  for (std::int32_t i = 0; i < count; ++i) {
    const HistoryRecord& r = records[i];
    // The address is the low 15 bits of the ident: 0x00038012 gives 0x0012, shown as 18.
    c.output.Row({IsoLocalTime(r.time), r.ident, r.ident & 0x7FFFu, r.value});
  }
  c.output.End();
  OrvanFree(records);
  // A download can succeed as a whole and still have a failed table. The records received are
  // printed first, and the command then ends with the failure's status, so a script must check the
  // status even when there is output.
  if (g_download.failedTable != 0) {
    return c.Fail(FailureOf("history: table " + std::to_string(g_download.failedTable) +
                                " failed (the tables before it are shown)",
                            error));
  }
  return kExitDone;
}

}  // namespace

void AddHistoryCommands(CLI::App& app, CommandTable& table) {
  auto history = std::make_shared<HistoryArgs>();
  CLI::App* cmd = app.add_subcommand(
      "history", "Download history: chronologies (tables 1, 2) and sampling tables (3 and up)");
  // The range check applies to what the user types, and the conversion in History relies on it.
  cmd->add_option("--table", history->table, "The table (default 1), or the first with --all")
      ->check(NumberIn(1, 255));
  cmd->add_flag("--all", history->all, "Every table from --table to the RTU's last");
  cmd->add_option("--since", history->since,
                  "Only records after TIME (YYYY-MM-DD[THH:MM[:SS]] local, or @SECONDS)")
      ->option_text("TIME")
      ->check(TimeText());
  cmd->add_flag("--incremental", history->incremental,
                "Only what is new since the last incremental download (see --stamps)");
  cmd->add_option("--stamps", history->stamps, "The timestamp file of incremental downloads")
      ->option_text("FILE");
  cmd->footer(
      "Examples:\n  orvan --tcp 127.0.0.1:1502 --csv history --all > history.csv\n"
      "  orvan --tcp 127.0.0.1:1502 history --table 3 --since 2024-03-01T08:00\n"
      "  orvan --tcp 127.0.0.1:1502 history --all --incremental --stamps stamps.dat");
  table.Add(cmd, [history](Context& c) { return History(c, *history); });
}

}  // namespace orvantool
