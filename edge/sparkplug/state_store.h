// The node's state kept across runs (SQLite in state_dir): the birth/death sequence number.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace edge {

class StateStore {
 public:
  StateStore() = default;
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  // Creates the directory and the file when missing. False with *why on failure.
  bool open(const std::string& stateDir, std::string* why);
  // The bdSeq for the next connection (0..255, one more than the last, 0 the first time),
  // stored before it is used.
  bool nextBdSeq(std::uint64_t* bdSeq, std::string* why);
  std::string path() const { return path_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

}  // namespace edge
