// A disk that loses power, for tests: an SQLite VFS over the default one that keeps what each
// file held at its last sync, fails every operation from the n-th on, and then puts the files
// back as a disk could hold them after the cut.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace edge_test {

// What the disk holds once the power is back is chosen by the chance that each change since the
// last sync reached it: each write in pieces of 512-byte sectors (a write torn), each truncation,
// and each create or delete of a file since the directory's last sync.
// Nothing reached it: each file as at its last sync, the directory as at its last sync (a file
// created since is gone, one deleted since is back with what it held at its last sync).
constexpr double kSyncedOnly = 0.0;
// Everything reached it (as a process killed, not a power cut, would leave the files).
constexpr double kEverythingWritten = 1.0;

// The model, for files of the kinds SQLite keeps (database, journal, WAL) opened through it:
// - Writes and truncations go to the real file at once (the process sees them) and are kept in a
//   list per file until the file's next sync, which makes them durable. The real fsync is
//   skipped: what is durable is this model's, and the test runs fast.
// - The directory: a file's creation and a delete are durable once the directory is synced. As
//   the default VFS does, that is at the first sync of a journal or WAL file opened to be created,
//   and at a delete asked with a directory sync; a database file's creation is made durable by
//   the same directory sync (all the files are in one directory).
// - The shared-memory index (-shm) is not modelled: SQLite rebuilds it from the WAL when the
//   first connection opens the database.
// - A write that reaches the disk only in part leaves the rest of its sectors as they were (the
//   power-safe overwrite the default VFS reports).
// One thread at a time.
class PowerCutDisk {
 public:
  // Registers the VFS by name over the default one (which stays the default).
  explicit PowerCutDisk(const std::string& name);
  ~PowerCutDisk();
  PowerCutDisk(const PowerCutDisk&) = delete;
  PowerCutDisk& operator=(const PowerCutDisk&) = delete;

  const std::string& name() const;
  // The n-th counted operation from the last restore (1: the first) loses the power: it fails,
  // and so does every file operation after it (opening, reading, writing, syncing, deleting).
  // Counted: writes, syncs, truncations, creations and deletes of files. 0: no cut.
  void cutAt(std::uint64_t n);
  // Operations counted since the last restore.
  std::uint64_t operations() const;
  bool powerLost() const;
  // The power comes back: with no file open through the VFS, each file is written as the disk
  // holds it, each change since its last sync having reached the disk at the chance reached
  // (seed draws them). Then forget(). False with *why.
  bool restore(double reached, std::uint32_t seed, std::string* why);
  // Nothing is tracked any more: the files as they are count as synced, the count starts again.
  void forget();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace edge_test
