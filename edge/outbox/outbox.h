// The outbox: what must reach the broker (historical records, alarms), kept in SQLite (WAL) in
// state_dir until the broker acknowledges it, with the download positions committed alongside.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace edge {

struct OutboxRecord {
  std::int64_t id = 0;  // given by the outbox
  std::string key;      // stable across downloads: station/table/time/ident/occurrence
  std::string station;  // the Sparkplug device id
  std::string metric;   // the metric's name
  std::uint32_t datatype = 0;
  std::int64_t value = 0;  // a number's bits (as the datatype shows them)
  std::string text;        // a String metric's value
  std::vector<std::pair<std::string, std::int64_t>> properties;  // extra Int32 properties
  std::uint64_t timestampMs = 0;
};

// A named value of the node's state written in the same transaction as the records
// (download positions, the alerts already taken).
struct StateUpdate {
  std::string key;
  std::string value;
};

struct OutboxStats {
  std::uint64_t records = 0;     // waiting for the broker
  std::uint64_t replayable = 0;  // acknowledged, kept for the replay window
  std::uint64_t bytes = 0;
  std::uint64_t oldestMs = 0;  // the oldest record's time, 0 when empty
};

class Outbox {
 public:
  // Waiting records nextRun() reads in time order, beyond those it skips, before it looks for
  // the oldest record of each listed station instead.
  static constexpr std::size_t kOldestScan = 2000;

  Outbox() = default;
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Opens (creates) state_dir/outbox.db; maxBytes 0: no bound. False with *why. vfs names the
  // SQLite VFS to open the file through (a test's disk that can lose power); empty: the default.
  bool open(const std::string& stateDir, std::uint64_t maxBytes, std::string* why,
            const std::string& vfs = {});
  // Stores the records (one already there under its key is kept, not added twice) and the
  // state updates in one transaction: all of them or, on failure, none.
  bool append(const std::vector<OutboxRecord>& records, const std::vector<StateUpdate>& state,
              std::string* why);
  // As append, within the bound: records are stored in their order while the outbox is below
  // it (the record that reaches it is the last one), and the state written is stateFor(n) for
  // the n records taken (*taken), in the same transaction.
  bool appendWithin(const std::vector<OutboxRecord>& records,
                    const std::function<std::vector<StateUpdate>(std::size_t taken)>& stateFor,
                    std::size_t* taken, std::string* why);
  // The oldest records (time, then arrival), at most limit, leaving out the ids in skip; with
  // stations, only theirs.
  std::vector<OutboxRecord> oldest(std::size_t limit, const std::set<std::int64_t>& skip,
                                   const std::vector<std::string>& stations = {});
  // One station's records for one message: the station of the oldest waiting record (leaving
  // out the ids in skip; with stations, only theirs), and its oldest records, at most limit, in
  // time order. Empty when nothing waits.
  std::vector<OutboxRecord> nextRun(std::size_t limit, const std::set<std::int64_t>& skip,
                                    const std::vector<std::string>& stations = {});
  // Deletes records (one transaction).
  bool remove(const std::vector<std::int64_t>& ids, std::string* why);
  // Marks records the broker acknowledged: they leave oldest() but stay for a replay window.
  bool acknowledge(const std::vector<std::int64_t>& ids, std::uint64_t nowMs, std::string* why);
  // Deletes the acknowledged records older than beforeMs.
  bool purge(std::uint64_t beforeMs, std::string* why);
  // The records acknowledged since sinceMs go again (a broker that may have lost them); how many.
  std::uint64_t replay(std::uint64_t sinceMs, std::string* why);
  // A state value, or fallback when none was stored.
  std::string state(const std::string& key, const std::string& fallback);
  // True once the stored records reach the bound: downloads wait until the broker takes some.
  bool full();
  OutboxStats stats();
  std::string path() const { return path_; }

 private:
  bool exec(const char* sql, std::string* why);
  // body inside BEGIN IMMEDIATE .. COMMIT: all of it, or (body or the commit failing) none.
  bool transaction(std::string* why, const std::function<bool()>& body);
  // append and appendWithin: records while below the bound (bounded), then stateFor(n).
  bool store(const std::vector<OutboxRecord>& records, bool bounded,
             const std::function<std::vector<StateUpdate>(std::size_t)>& stateFor,
             std::size_t* taken, std::string* why);
  // The station of the oldest waiting record not in skip (with stations, only theirs); "" when
  // there is none.
  std::string oldestStation(const std::set<std::int64_t>& skip,
                            const std::vector<std::string>& stations);
  void recount();
  void refreshOldest();

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string path_;
  std::uint64_t maxBytes_ = 0;
  OutboxStats stats_;
};

// The bytes a record counts for in the outbox's bound.
std::uint64_t recordBytes(const OutboxRecord& r);

}  // namespace edge
