// The outbox's SQLite file: the records waiting for the broker and the node's history state.
#include "outbox/outbox.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <system_error>

namespace edge {

namespace {

// Keeps records in a SQLite table until the broker has acknowledged them, and afterwards for a
// possible replay. A row waits while its acked_ms is NULL: acknowledge sets it, replay clears it,
// purge deletes rows acknowledged long enough ago. append and appendWithin write records and
// history state in one transaction, so neither is stored without the other. stats_ mirrors the
// table in memory: open counts it once, and later changes adjust it only after SQLite has accepted
// them. The table and stats_ are used under mutex_.
const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT UNIQUE,"
    " station TEXT, metric TEXT, datatype INTEGER, value INTEGER, text TEXT, properties TEXT,"
    " timestamp_ms INTEGER, bytes INTEGER, acked_ms INTEGER);"
    // The waiting records in time order, overall and per station, and the acknowledged ones by
    // the time of their PUBACK. Partial indexes: a scan for the oldest waiting records never
    // passes over the acknowledged ones that the replay window keeps. (Files of earlier
    // versions had full indexes in place of these.)
    "DROP INDEX IF EXISTS outbox_time;"
    "DROP INDEX IF EXISTS outbox_acked;"
    "CREATE INDEX IF NOT EXISTS outbox_waiting ON outbox (timestamp_ms, id)"
    " WHERE acked_ms IS NULL;"
    "CREATE INDEX IF NOT EXISTS outbox_station_waiting ON outbox (station, timestamp_ms, id)"
    " WHERE acked_ms IS NULL;"
    "CREATE INDEX IF NOT EXISTS outbox_acked_at ON outbox (acked_ms) WHERE acked_ms IS NOT NULL;"
    "CREATE TABLE IF NOT EXISTS history_state (key TEXT PRIMARY KEY, value TEXT);";

// Statements prepared for one call and finalised at scope exit.
class Statement {
 public:
  // A failed prepare leaves s_ null, so callers ask ok() before they bind or step. Finalising null
  // does nothing.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return s_; }
  bool ok() const { return s_ != nullptr; }
  void text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as the result of
    // propertiesText may be gone before the step.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void integer(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
  std::string column(int i) const {
    // A NULL column gives a null pointer, which must not reach the std::string constructor.
    const unsigned char* t = sqlite3_column_text(s_, i);
    return t ? reinterpret_cast<const char*>(t) : "";
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Writes each pair as name=value; so that a=1 and b=-2 become "a=1;b=-2;". propertiesOf splits at
// these signs, so a name must contain neither '=' nor ';'.
std::string propertiesText(const std::vector<std::pair<std::string, std::int64_t>>& p) {
  std::string out;
  for (const auto& [name, value] : p) out += name + "=" + std::to_string(value) + ";";
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> propertiesOf(const std::string& text) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    const auto eq = item.find('=');
    // A piece without '=' is dropped and the rest is still read.
    if (eq == std::string::npos) continue;
    out.emplace_back(item.substr(0, eq), std::strtoll(item.c_str() + eq + 1, nullptr, 10));
  }
  return out;
}

}  // namespace

// The result is stored in the row's bytes column, and later deletions subtract that stored number.
// With a key of 10 characters, station 4, metric 6, no text and properties "a=1;" it is 10 + 4 + 6
// + 0 + 4 + 48 = 72.
std::uint64_t recordBytes(const OutboxRecord& r) {
  // The columns' text plus the fixed-size numbers and SQLite's per-row overhead, roughly.
  return r.key.size() + r.station.size() + r.metric.size() + r.text.size() +
         propertiesText(r.properties).size() + 48;
}

Outbox::~Outbox() {
  // sqlite3_close refuses while statements are open; each Statement here is local to a call, so
  // none is left by now. After a failed open this also releases the handle that SQLite may have
  // given.
  if (db_) sqlite3_close(db_);
}

bool Outbox::exec(const char* sql, std::string* why) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
  *why = path_ + ": " + (err ? err : sqlite3_errmsg(db_));
  sqlite3_free(err);
  return false;
}

// Runs body between BEGIN and COMMIT and undoes everything if either body or the commit fails. The
// caller holds mutex_, and should touch stats_ only after true comes back.
bool Outbox::transaction(std::string* why, const std::function<bool()>& body) {
  // IMMEDIATE takes the write lock at once, so a wait for another connection happens here and not
  // halfway through body.
  if (!exec("BEGIN IMMEDIATE", why)) return false;
  const bool ok = body();
  // Read before the ROLLBACK, which would replace the connection's error message.
  if (!ok) *why = path_ + ": " + sqlite3_errmsg(db_);
  // A COMMIT that fails can leave the transaction open, and the next BEGIN would then be refused;
  // hence the rollback in this case too.
  if (!ok || !exec("COMMIT", why)) {
    std::string ignored;
    exec("ROLLBACK", &ignored);
    return false;
  }
  return true;
}

bool Outbox::open(const std::string& stateDir, std::uint64_t maxBytes, std::string* why,
                  const std::string& vfs) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(stateDir, ec);
  if (ec) {
    *why = "cannot create " + stateDir + ": " + ec.message();
    return false;
  }
  path_ = (std::filesystem::path(stateDir) / "outbox.db").string();
  maxBytes_ = maxBytes;
  if (sqlite3_open_v2(path_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      vfs.empty() ? nullptr : vfs.c_str()) != SQLITE_OK) {
    *why = path_ + ": " + sqlite3_errmsg(db_);
    return false;
  }
  // Set before the schema runs, so that a file locked by another process is waited for, up to 5
  // seconds, and not reported at once.
  sqlite3_busy_timeout(db_, 5000);
  if (!exec(kSchema, why)) return false;
  recount();
  return true;
}

void Outbox::recount() {
  // count(acked_ms) skips NULLs, so it counts the acknowledged rows: 10 rows with 3 acknowledged
  // give replayable 3 and records 7. bytes covers both kinds. The sum over an empty table is NULL,
  // which coalesce turns into 0.
  Statement s(db_, "SELECT count(*), coalesce(sum(bytes), 0), count(acked_ms) FROM outbox");
  if (s.ok() && sqlite3_step(s.get()) == SQLITE_ROW) {
    stats_.replayable = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 2));
    stats_.records =
        static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0)) - stats_.replayable;
    stats_.bytes = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 1));
  }
  refreshOldest();
}

// To be called, with mutex_ held, after any change to which rows are waiting. oldestMs is 0 when
// none is.
void Outbox::refreshOldest() {
  Statement s(db_,
              "SELECT timestamp_ms FROM outbox INDEXED BY outbox_waiting WHERE acked_ms IS NULL "
              "ORDER BY timestamp_ms, id LIMIT 1");
  stats_.oldestMs = s.ok() && sqlite3_step(s.get()) == SQLITE_ROW
                        ? static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0))
                        : 0;
}

// Ignores the size bound, so on success every record has been handled and the count from store is
// of no interest.
bool Outbox::append(const std::vector<OutboxRecord>& records, const std::vector<StateUpdate>& state,
                    std::string* why) {
  std::size_t taken = 0;
  return store(
      records, false, [&](std::size_t) { return state; }, &taken, why);
}

// Stops at the size bound. taken says how many records from the front were handled, and stateFor
// must give the state that fits exactly that many, so that the caller can go on from there later.
bool Outbox::appendWithin(
    const std::vector<OutboxRecord>& records,
    const std::function<std::vector<StateUpdate>(std::size_t taken)>& stateFor, std::size_t* taken,
    std::string* why) {
  return store(records, true, stateFor, taken, why);
}

bool Outbox::store(const std::vector<OutboxRecord>& records, bool bounded,
                   const std::function<std::vector<StateUpdate>(std::size_t)>& stateFor,
                   std::size_t* taken, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  // n counts the records gone through, added only the rows really inserted; a duplicate raises n
  // alone.
  std::uint64_t added = 0, addedBytes = 0;
  std::size_t n = 0;
  const bool done = transaction(why, [&] {
    // key is UNIQUE, so a record whose key is still in the table is passed over without an error.
    // That includes an acknowledged row kept for replay.
    Statement ins(db_,
                  "INSERT OR IGNORE INTO outbox (key, station, metric, datatype, value, text,"
                  " properties, timestamp_ms, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Statement put(db_, "INSERT OR REPLACE INTO history_state (key, value) VALUES (?, ?)");
    bool ok = ins.ok() && put.ok();
    for (; ok && n < records.size(); ++n) {
      // Tested before each insert, so the last record may go past the bound: with maxBytes_ 1000
      // and 950 in use, a record of 72 is taken (1022) and the next is not. Acknowledged rows
      // count too; a maxBytes_ of 0 means no bound.
      if (bounded && maxBytes_ != 0 && stats_.bytes + addedBytes >= maxBytes_) break;
      const OutboxRecord& r = records[n];
      // A statement that has been stepped must be reset before it takes new values.
      sqlite3_reset(ins.get());
      ins.text(1, r.key);
      ins.text(2, r.station);
      ins.text(3, r.metric);
      ins.integer(4, r.datatype);
      ins.integer(5, r.value);
      ins.text(6, r.text);
      ins.text(7, propertiesText(r.properties));
      ins.integer(8, static_cast<std::int64_t>(r.timestampMs));
      const std::uint64_t bytes = recordBytes(r);
      ins.integer(9, static_cast<std::int64_t>(bytes));
      ok = sqlite3_step(ins.get()) == SQLITE_DONE;
      // An ignored duplicate changes no row, and must not be added to the totals.
      if (ok && sqlite3_changes(db_) == 1) {
        added++;
        addedBytes += bytes;
      }
    }
    // Called inside the transaction with mutex_ held, so stateFor must not call back into this
    // Outbox: it would wait for itself.
    const std::vector<StateUpdate> state = ok ? stateFor(n) : std::vector<StateUpdate>();
    for (std::size_t i = 0; ok && i < state.size(); ++i) {
      sqlite3_reset(put.get());
      put.text(1, state[i].key);
      put.text(2, state[i].value);
      ok = sqlite3_step(put.get()) == SQLITE_DONE;
    }
    return ok;
  });
  // After a failure *taken and stats_ stay as they were, like the file.
  if (!done) return false;
  *taken = n;
  stats_.records += added;
  stats_.bytes += addedBytes;
  refreshOldest();
  return true;
}

namespace {

// recordAt reads these by position and rowsOf takes the id from column 0, so the order here and
// the indices there must change together.
const char* kColumns = "id, key, station, metric, datatype, value, text, properties, timestamp_ms";

// The waiting records in time order (with stations, only theirs), columns and a tail (LIMIT).
// The index is named: without it SQLite may take another one and sort every waiting row.
std::string waitingInOrder(const char* columns, std::size_t stations, const char* tail) {
  std::string sql = std::string("SELECT ") + columns +
                    " FROM outbox INDEXED BY outbox_waiting WHERE acked_ms IS NULL";
  // One placeholder for each station, so 3 give "IN (?, ?, ?)". Names are bound by bindStations
  // and do not become part of the SQL.
  if (stations) {
    sql += " AND station IN (?";
    for (std::size_t i = 1; i < stations; ++i) sql += ", ?";
    sql += ")";
  }
  return sql + " ORDER BY timestamp_ms, id" + tail;
}

// One station's waiting records in time order (parameters: the station, the limit).
std::string stationWaitingInOrder(const char* columns) {
  return std::string("SELECT ") + columns +
         " FROM outbox INDEXED BY outbox_station_waiting WHERE acked_ms IS NULL"
         " AND station = ? ORDER BY timestamp_ms, id LIMIT ?";
}

// Binds the stations of waitingInOrder from parameter 1; the next parameter's number.
int bindStations(Statement& s, const std::vector<std::string>& stations) {
  int bind = 1;
  for (const std::string& st : stations) s.text(bind++, st);
  return bind;
}

OutboxRecord recordAt(const Statement& s) {
  OutboxRecord r;
  r.id = sqlite3_column_int64(s.get(), 0);
  r.key = s.column(1);
  r.station = s.column(2);
  r.metric = s.column(3);
  r.datatype = static_cast<std::uint32_t>(sqlite3_column_int64(s.get(), 4));
  r.value = sqlite3_column_int64(s.get(), 5);
  r.text = s.column(6);
  r.properties = propertiesOf(s.column(7));
  r.timestampMs = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 8));
  return r;
}

// Steps s and keeps up to limit rows whose id is not in skip.
std::vector<OutboxRecord> rowsOf(Statement& s, std::size_t limit,
                                 const std::set<std::int64_t>& skip) {
  std::vector<OutboxRecord> out;
  // The limit is tested before the step, so no row is read that would then be thrown away.
  while (out.size() < limit && sqlite3_step(s.get()) == SQLITE_ROW)
    if (!skip.count(sqlite3_column_int64(s.get(), 0))) out.push_back(recordAt(s));
  return out;
}

}  // namespace

std::vector<OutboxRecord> Outbox::oldest(std::size_t limit, const std::set<std::int64_t>& skip,
                                         const std::vector<std::string>& stations) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, waitingInOrder(kColumns, stations.size(), " LIMIT ?").c_str());
  if (!s.ok()) return {};
  // Up to skip.size() of the rows may be dropped again, so that many more are asked for: a limit
  // of 50 with 20 ids to skip reads at most 70. The limit's placeholder comes after the stations,
  // hence the number from bindStations.
  s.integer(bindStations(s, stations), static_cast<std::int64_t>(limit + skip.size()));
  return rowsOf(s, limit, skip);
}

// Gives records of a single station only, oldest first, even if other stations have records in
// between.
std::vector<OutboxRecord> Outbox::nextRun(std::size_t limit, const std::set<std::int64_t>& skip,
                                          const std::vector<std::string>& stations) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The station of the oldest waiting record not in skip ...
  const std::string station = oldestStation(skip, stations);
  if (station.empty()) return {};
  // ... and that station's oldest records.
  Statement r(db_, stationWaitingInOrder(kColumns).c_str());
  if (!r.ok()) return {};
  r.text(1, station);
  r.integer(2, static_cast<std::int64_t>(limit + skip.size()));
  return rowsOf(r, limit, skip);
}

// Takes no lock itself: nextRun already holds mutex_, which cannot be locked twice. An empty
// result means that no record qualifies.
std::string Outbox::oldestStation(const std::set<std::int64_t>& skip,
                                  const std::vector<std::string>& stations) {
  // The oldest waiting records in time order, up to kOldestScan beyond the skipped ones: the
  // first of a listed station. The station is checked here, not in SQL, so that the scan stays
  // bounded when older records of stations not listed (not born) fill the outbox's front.
  const std::set<std::string> listed(stations.begin(), stations.end());
  const std::size_t scan = skip.size() + kOldestScan;
  Statement s(db_, waitingInOrder("id, station", 0, " LIMIT ?").c_str());
  if (!s.ok()) return "";
  s.integer(1, static_cast<std::int64_t>(scan));
  std::size_t rows = 0;
  for (; sqlite3_step(s.get()) == SQLITE_ROW; ++rows) {
    // A skipped row still raises rows, which has to count all rows read for the comparison with
    // scan below.
    if (skip.count(sqlite3_column_int64(s.get(), 0))) continue;
    std::string station = s.column(1);
    // An empty list of stations means any station will do.
    if (listed.empty() || listed.count(station)) return station;
  }
  if (rows < scan) return "";  // every waiting record was seen
  // Each listed station's own oldest waiting record, the oldest of them wins.
  Statement own(db_, stationWaitingInOrder("timestamp_ms, id").c_str());
  if (!own.ok()) return "";
  std::string best;
  std::pair<std::int64_t, std::int64_t> bestAt;
  for (const std::string& station : stations) {
    // Also ends the previous station's query, which the break below may have left half read.
    sqlite3_reset(own.get());
    own.text(1, station);
    // Even if every skipped id belonged to this station, one row more is enough to reach a record
    // that is not skipped.
    own.integer(2, static_cast<std::int64_t>(skip.size() + 1));
    while (sqlite3_step(own.get()) == SQLITE_ROW) {
      const std::pair<std::int64_t, std::int64_t> at{sqlite3_column_int64(own.get(), 0),
                                                     sqlite3_column_int64(own.get(), 1)};
      if (skip.count(at.second)) continue;
      // Pairs compare by time and then by id, the same order as in the SQL: (1000, 7) comes before
      // (1000, 9).
      if (best.empty() || at < bestAt) {
        best = station;
        bestAt = at;
      }
      // Rows come oldest first, so later ones of this station cannot win.
      break;
    }
  }
  return best;
}

// Deletes rows whether waiting or acknowledged. An id that is not in the table is no error and
// changes no total.
bool Outbox::remove(const std::vector<std::int64_t>& ids, std::string* why) {
  if (ids.empty()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t gone = 0, goneAcked = 0, goneBytes = 0;
  const bool done = transaction(why, [&] {
    // RETURNING tells, for each deleted row, its size and which of the two counts it belonged to,
    // without a query beforehand.
    Statement del(db_, "DELETE FROM outbox WHERE id = ? RETURNING bytes, acked_ms IS NOT NULL");
    bool ok = del.ok();
    for (std::size_t i = 0; ok && i < ids.size(); ++i) {
      sqlite3_reset(del.get());
      del.integer(1, ids[i]);
      int rc = sqlite3_step(del.get());
      if (rc == SQLITE_ROW) {
        if (sqlite3_column_int(del.get(), 1))
          goneAcked++;
        else
          gone++;
        goneBytes += static_cast<std::uint64_t>(sqlite3_column_int64(del.get(), 0));
        // After the returned row the statement must be stepped once more to reach its end;
        // SQLITE_DONE is what counts as success.
        rc = sqlite3_step(del.get());
      }
      ok = rc == SQLITE_DONE;
    }
    return ok;
  });
  if (!done) return false;
  // The totals are unsigned; min keeps a subtraction from wrapping round to a huge number.
  stats_.records -= std::min(gone, stats_.records);
  stats_.replayable -= std::min(goneAcked, stats_.replayable);
  stats_.bytes -= std::min(goneBytes, stats_.bytes);
  refreshOldest();
  return true;
}

// Moves rows from waiting to replayable without deleting them, so bytes stays the same until purge
// or remove takes them out.
bool Outbox::acknowledge(const std::vector<std::int64_t>& ids, std::uint64_t nowMs,
                         std::string* why) {
  if (ids.empty()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t marked = 0;
  const bool done = transaction(why, [&] {
    // The NULL test keeps the time of the first acknowledgement and stops a repeated id from
    // counting twice: with 4 and 9 waiting, the ids 4, 4, 9 mark 2 rows.
    Statement up(db_, "UPDATE outbox SET acked_ms = ? WHERE id = ? AND acked_ms IS NULL");
    bool ok = up.ok();
    for (std::size_t i = 0; ok && i < ids.size(); ++i) {
      sqlite3_reset(up.get());
      up.integer(1, static_cast<std::int64_t>(nowMs));
      up.integer(2, ids[i]);
      ok = sqlite3_step(up.get()) == SQLITE_DONE;
      if (ok) marked += static_cast<std::uint64_t>(sqlite3_changes(db_));
    }
    return ok;
  });
  if (!done) return false;
  stats_.records -= std::min(marked, stats_.records);
  stats_.replayable += marked;
  refreshOldest();
  return true;
}

// Makes room under the size bound by deleting rows acknowledged before beforeMs; one acknowledged
// exactly then stays. A single statement is atomic by itself, so transaction is not used.
bool Outbox::purge(std::uint64_t beforeMs, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement del(db_,
                "DELETE FROM outbox WHERE acked_ms IS NOT NULL AND acked_ms < ? RETURNING bytes");
  if (!del.ok()) {
    *why = path_ + ": " + sqlite3_errmsg(db_);
    return false;
  }
  del.integer(1, static_cast<std::int64_t>(beforeMs));
  std::uint64_t gone = 0, goneBytes = 0;
  int rc;
  // The loop must run to SQLITE_DONE: only then is the statement complete and its deletion
  // committed.
  while ((rc = sqlite3_step(del.get())) == SQLITE_ROW) {
    gone++;
    goneBytes += static_cast<std::uint64_t>(sqlite3_column_int64(del.get(), 0));
  }
  if (rc != SQLITE_DONE) {
    *why = path_ + ": " + sqlite3_errmsg(db_);
    return false;
  }
  // Only acknowledged rows went, so records and oldestMs need no update.
  stats_.replayable -= std::min(gone, stats_.replayable);
  stats_.bytes -= std::min(goneBytes, stats_.bytes);
  return true;
}

// Makes rows acknowledged at or after sinceMs wait again: with 5000, those of 5000 and 7000 return
// and one of 4999 does not. They keep id and timestamp, and so their old place in the order. 0 is
// returned both for no such row and for a failure, which also sets *why.
std::uint64_t Outbox::replay(std::uint64_t sinceMs, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement up(db_, "UPDATE outbox SET acked_ms = NULL WHERE acked_ms >= ?");
  if (!up.ok()) {
    *why = path_ + ": " + sqlite3_errmsg(db_);
    return 0;
  }
  up.integer(1, static_cast<std::int64_t>(sinceMs));
  if (sqlite3_step(up.get()) != SQLITE_DONE) {
    *why = path_ + ": " + sqlite3_errmsg(db_);
    return 0;
  }
  const std::uint64_t n = static_cast<std::uint64_t>(sqlite3_changes(db_));
  stats_.records += n;
  stats_.replayable -= std::min(n, stats_.replayable);
  refreshOldest();
  return n;
}

// fallback is returned for a key that was never stored and also when the read fails.
std::string Outbox::state(const std::string& key, const std::string& fallback) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "SELECT value FROM history_state WHERE key = ?");
  if (!s.ok()) return fallback;
  s.text(1, key);
  if (sqlite3_step(s.get()) == SQLITE_ROW) return s.column(0);
  return fallback;
}

bool Outbox::full() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The same test as in store: while this is true, appendWithin takes no record. Acknowledged rows
  // can keep it true until they are purged.
  return maxBytes_ != 0 && stats_.bytes >= maxBytes_;
}

OutboxStats Outbox::stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy made under the lock, so its numbers belong together.
  return stats_;
}

}  // namespace edge
