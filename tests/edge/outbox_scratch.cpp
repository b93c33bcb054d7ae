// Test support for the outbox: the writer's keys and reading its progress.
#include "outbox_scratch.h"

#include <sqlite3.h>

#include <filesystem>

namespace edge {

std::string writerKey(long batch, int i) {
  return std::to_string(batch) + "/" + std::to_string(i);
}

std::string outboxWriterPath() {
  return EDGE_OUTBOX_WRITER;
}

// Gives 0 too when the file, the table or the row is not there yet, so a caller can poll while the
// writer is still starting.
long readPosition(const std::string& dir) {
  const std::string path = dir + "/outbox.db";
  if (!std::filesystem::exists(path)) return 0;
  sqlite3* db = nullptr;
  long position = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // Waits up to a second on a lock held by the writer instead of failing at once.
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM history_state WHERE key='position'", -1, &s,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      position = std::stol(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  // A failed open can still leave a handle to release, so this runs on both paths.
  sqlite3_close(db);
  return position;
}

}  // namespace edge
