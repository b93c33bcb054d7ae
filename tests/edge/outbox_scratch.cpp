// Test support for the outbox: scratch directories and reading a writer's progress.
#include "outbox_scratch.h"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <random>

namespace edge {

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  std::random_device seed;
  path_ = (std::filesystem::temp_directory_path() /
           ("zelk-edge-outbox-" + std::to_string(seed()) + "-" + std::to_string(counter++)))
              .string();
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string writerKey(long batch, int i) {
  return std::to_string(batch) + "/" + std::to_string(i);
}

std::string outboxWriterPath() {
  return EDGE_OUTBOX_WRITER;
}

long readPosition(const std::string& dir) {
  const std::string path = dir + "/outbox.db";
  if (!std::filesystem::exists(path)) return 0;
  sqlite3* db = nullptr;
  long position = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM history_state WHERE key='position'", -1, &s,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      position = std::stol(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return position;
}

}  // namespace edge
