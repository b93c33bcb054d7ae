// The node's SQLite state file: one table of named integers.
#include "sparkplug/state_store.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace edge {

StateStore::~StateStore() {
  if (db_) sqlite3_close(db_);
}

bool StateStore::open(const std::string& stateDir, std::string* why) {
  std::error_code ec;
  std::filesystem::create_directories(stateDir, ec);
  if (ec) {
    *why = "cannot create " + stateDir + ": " + ec.message();
    return false;
  }
  path_ = (std::filesystem::path(stateDir) / "zelk-edge.db").string();
  if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) {
    *why = path_ + ": " + sqlite3_errmsg(db_);
    return false;
  }
  char* err = nullptr;
  if (sqlite3_exec(db_,
                   "PRAGMA journal_mode=WAL;"
                   "CREATE TABLE IF NOT EXISTS node_state (key TEXT PRIMARY KEY, value INTEGER);",
                   nullptr, nullptr, &err) != SQLITE_OK) {
    *why = path_ + ": " + (err ? err : "cannot create the state table");
    sqlite3_free(err);
    return false;
  }
  return true;
}

bool StateStore::nextBdSeq(std::uint64_t* bdSeq, std::string* why) {
  sqlite3_stmt* read = nullptr;
  std::int64_t last = -1;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM node_state WHERE key='bdSeq'", -1, &read,
                         nullptr) != SQLITE_OK) {
    *why = sqlite3_errmsg(db_);
    return false;
  }
  if (sqlite3_step(read) == SQLITE_ROW) last = sqlite3_column_int64(read, 0);
  sqlite3_finalize(read);
  const std::int64_t next = (last + 1) % 256;
  sqlite3_stmt* write = nullptr;
  if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO node_state (key, value) VALUES ('bdSeq', ?)",
                         -1, &write, nullptr) != SQLITE_OK) {
    *why = sqlite3_errmsg(db_);
    return false;
  }
  sqlite3_bind_int64(write, 1, next);
  const int rc = sqlite3_step(write);
  sqlite3_finalize(write);
  if (rc != SQLITE_DONE) {
    *why = sqlite3_errmsg(db_);
    return false;
  }
  *bdSeq = static_cast<std::uint64_t>(next);
  return true;
}

}  // namespace edge
