// The power-cut disk: an SQLite VFS forwarding to the default one, with the durable content of
// each file and of the directory kept aside, and the files put back after the cut.
#include "power_cut_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace edge_test {

namespace {

// The unit in which an unsynced write can tear: after a cut, each piece within one sector is there
// or missing as a whole.
constexpr std::int64_t kSector = 512;
// Files of these kinds get an Inode. Others are passed through without a content record, though
// their writes, truncations and syncs still count as operations.
constexpr int kKeptKinds =
    SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;
// The main database is left out: its directory entry becomes durable when a journal or WAL is
// first synced, or when a delete asks for a directory sync.
constexpr int kDirectorySyncingKinds =
    SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;

// A write (data at offset) or a truncation (to offset).
struct Change {
  // Changes are built by position, as {truncation, offset, data}, so the order of these members
  // matters.
  bool truncation = false;
  std::int64_t offset = 0;
  std::string data;
};

// A file's content as the disk holds it for sure, and what was done to it since.
struct Inode {
  // What the process reads is this content with all the unsynced changes applied in order. An
  // Inode is tied to the file and not to its path, so a file deleted and created again gets a
  // fresh one while the old one can still come back after a cut.
  std::string synced;
  std::vector<Change> unsynced;
};

// Replays one change on a content string. A write past the end fills the gap with zeros, as a file
// would: 4 bytes at offset 20 of a 10-byte file give 24 bytes, with 10 to 19 zero.
void apply(std::string* bytes, const Change& c) {
  const std::size_t offset = static_cast<std::size_t>(c.offset);
  if (c.truncation) {
    bytes->resize(offset);
    return;
  }
  // Growing comes first because std::string::replace throws when the offset lies beyond the end.
  if (bytes->size() < offset + c.data.size()) bytes->resize(offset + c.data.size(), '\0');
  bytes->replace(offset, c.data.size(), c.data);
}

// Each sector-sized piece of a write, or the truncation, reaches the disk or not.
void applySome(std::string* bytes, const Change& c, std::bernoulli_distribution& coin,
               std::mt19937* random) {
  // A truncation has no pieces, so one toss decides it.
  if (c.truncation) {
    if (coin(*random)) apply(bytes, c);
    return;
  }
  // Pieces end at sector boundaries of the file, not of the write: 1000 bytes at offset 300 split
  // into 300..512, 512..1024 and 1024..1300, each with its own toss. A lost piece keeps the old
  // bytes, or reads as zeros if a later piece extends the file over it.
  std::int64_t at = c.offset;
  const std::int64_t end = c.offset + static_cast<std::int64_t>(c.data.size());
  while (at < end) {
    const std::int64_t pieceEnd = std::min(end, (at / kSector + 1) * kSector);
    if (coin(*random))
      apply(bytes, {false, at,
                    c.data.substr(static_cast<std::size_t>(at - c.offset),
                                  static_cast<std::size_t>(pieceEnd - at))});
    at = pieceEnd;
  }
}

}  // namespace

// Shared by the VFS methods, through pAppData, and by each open file, through its disk pointer.
// SQLite also holds the address of vfs and of the name's characters, so this object must stay
// where it is while registered.
struct PowerCutDisk::State {
  sqlite3_vfs vfs{};
  sqlite3_vfs* root = nullptr;
  std::string name;
  // The number of the operation that fails, counted from 1; 0 means no cut.
  std::uint64_t cutAt = 0;
  std::uint64_t operations = 0;
  bool lost = false;
  int openFiles = 0;
  // Owns every Inode until forget(). Deleting a file does not free its Inode, since the durable
  // map or an open file may still point to it.
  std::vector<std::unique_ptr<Inode>> inodes;
  // Path to file: as the process sees the directory, and as the disk holds it.
  std::map<std::string, Inode*> current;
  // Lags behind current until a directory sync; restore() decides by the difference between the
  // two.
  std::map<std::string, Inode*> durable;

  // Counts an operation; false when it must fail (the power is lost at it or was before).
  bool step() {
    // Attempts after the cut are not counted, so the count stops at the operation that lost the
    // power.
    if (lost) return false;
    ++operations;
    // With cutAt 3, operations 1 and 2 succeed, the third fails and so does everything after it.
    // Callers ask before they touch the real file, so the failing operation leaves no trace there.
    if (cutAt != 0 && operations >= cutAt) lost = true;
    return !lost;
  }
  Inode* newInode() {
    inodes.push_back(std::make_unique<Inode>());
    return inodes.back().get();
  }
  // Copies the whole map, so one sync makes every creation and deletion so far durable, not just
  // that of the file being synced.
  void syncDirectory() { durable = current; }
};

namespace {

using State = PowerCutDisk::State;

// The object behind SQLite's sqlite3_file pointer. The base must stay the first member because
// fileOf casts that pointer straight to File; the default VFS's own file object lies behind this
// one in the same allocation.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
  State* disk;
  Inode* inode;         // null: a file the disk does not keep (temporary)
  bool syncsDirectory;  // at its first sync, as the default VFS does for a new journal or WAL
};

// Rounded up to a multiple of 8 so that the file object placed after it is aligned: a size of 36
// would become 40.
constexpr int kFileHead = static_cast<int>((sizeof(File) + 7) / 8 * 8);

State* stateOf(sqlite3_vfs* vfs) {
  return static_cast<State*>(vfs->pAppData);
}
File* fileOf(sqlite3_file* f) {
  return reinterpret_cast<File*>(f);
}
sqlite3_file* realOf(sqlite3_file* f) {
  return fileOf(f)->real;
}

// The whole content of an open file, read through its own methods.
bool readAll(sqlite3_file* f, std::string* bytes) {
  sqlite3_int64 size = 0;
  if (f->pMethods->xFileSize(f, &size) != SQLITE_OK) return false;
  bytes->assign(static_cast<std::size_t>(size), '\0');
  return size == 0 || f->pMethods->xRead(f, bytes->data(), static_cast<int>(size), 0) == SQLITE_OK;
}

// Opens a file of the default VFS for the model's own reads and writes; closed by the caller.
sqlite3_file* openRoot(State* d, const char* path, int flags) {
  // The block is cleared before the open so that a null pMethods afterwards reliably means there
  // is nothing to close.
  sqlite3_file* f = static_cast<sqlite3_file*>(sqlite3_malloc(d->root->szOsFile));
  std::memset(f, 0, static_cast<std::size_t>(d->root->szOsFile));
  if (d->root->xOpen(d->root, path, f, flags | SQLITE_OPEN_MAIN_DB, nullptr) == SQLITE_OK) return f;
  // By SQLite's rules a failed xOpen that still set pMethods needs an xClose.
  if (f->pMethods) f->pMethods->xClose(f);
  sqlite3_free(f);
  return nullptr;
}

void closeRoot(sqlite3_file* f) {
  f->pMethods->xClose(f);
  sqlite3_free(f);
}

// A file on disk the model has not seen yet is taken as synced.
void adopt(State* d, const std::string& path) {
  // A file already known keeps its record; reading it again would turn its unsynced changes into
  // synced content.
  if (d->current.count(path)) return;
  int exists = 0;
  d->root->xAccess(d->root, path.c_str(), SQLITE_ACCESS_EXISTS, &exists);
  if (!exists) return;
  Inode* inode = d->newInode();
  if (sqlite3_file* f = openRoot(d, path.c_str(), SQLITE_OPEN_READONLY)) {
    readAll(f, &inode->synced);
    closeRoot(f);
  }
  // Entered in both maps, since a file that was there beforehand has a durable directory entry as
  // well.
  d->current[path] = inode;
  d->durable[path] = inode;
}

// Overwrites the file in place, creating it if needed.
bool writeAll(State* d, const std::string& path, const std::string& bytes, std::string* why) {
  sqlite3_file* f = openRoot(d, path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!f) {
    *why = "cannot open " + path;
    return false;
  }
  // In pieces: the default VFS writes at most 128 KiB at a time.
  constexpr std::size_t kPiece = 65536;
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    ok = f->pMethods->xWrite(f, bytes.data() + at, static_cast<int>(n),
                             static_cast<sqlite3_int64>(at)) == SQLITE_OK;
  }
  // Cuts off the tail when the old file was longer than the new content; this also empties a file
  // for which no piece was written.
  ok = ok && f->pMethods->xTruncate(f, static_cast<sqlite3_int64>(bytes.size())) == SQLITE_OK;
  closeRoot(f);
  if (!ok) *why = "cannot write " + path;
  return ok;
}

// The io methods: the file operations are counted and modelled, the rest forwarded.

int fileClose(sqlite3_file* f) {
  File* file = fileOf(f);
  // Closing works after the cut too and is not an operation: restore() refuses to run until this
  // count is back to 0.
  file->disk->openFiles--;
  return file->real->pMethods->xClose(file->real);
}

int fileRead(sqlite3_file* f, void* buffer, int n, sqlite3_int64 offset) {
  // Reads fail once the power is gone but are not counted, so they cannot be the point of a cut.
  if (fileOf(f)->disk->lost) return SQLITE_IOERR_READ;
  return realOf(f)->pMethods->xRead(realOf(f), buffer, n, offset);
}

int fileWrite(sqlite3_file* f, const void* buffer, int n, sqlite3_int64 offset) {
  File* file = fileOf(f);
  if (!file->disk->step()) return SQLITE_IOERR_WRITE;
  const int rc = file->real->pMethods->xWrite(file->real, buffer, n, offset);
  // Recorded only once the real write succeeded, so the record and the real file stay equal. The
  // bytes are copied because the buffer belongs to SQLite.
  if (rc == SQLITE_OK && file->inode)
    file->inode->unsynced.push_back(
        {false, offset,
         std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(n))});
  return rc;
}

int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
  File* file = fileOf(f);
  if (!file->disk->step()) return SQLITE_IOERR_TRUNCATE;
  const int rc = file->real->pMethods->xTruncate(file->real, size);
  if (rc == SQLITE_OK && file->inode) file->inode->unsynced.push_back({true, size, {}});
  return rc;
}

int fileSync(sqlite3_file* f, int /*flags*/) {
  File* file = fileOf(f);
  // The real file is not synced: the process lives on through the simulated cut, so durability is
  // only a matter of the record below. A cut at the sync itself leaves all the changes unsynced.
  if (!file->disk->step()) return SQLITE_IOERR_FSYNC;
  if (file->inode) {
    // Applied in the order they were made, as later writes may overlap earlier ones or follow a
    // truncation.
    for (const Change& c : file->inode->unsynced) apply(&file->inode->synced, c);
    file->inode->unsynced.clear();
  }
  // Happens once per open; until then a new journal or WAL can vanish in a cut, name and all.
  if (file->syncsDirectory) {
    file->disk->syncDirectory();
    file->syncsDirectory = false;
  }
  return SQLITE_OK;
}

int fileSize(sqlite3_file* f, sqlite3_int64* size) {
  if (fileOf(f)->disk->lost) return SQLITE_IOERR_FSTAT;
  return realOf(f)->pMethods->xFileSize(realOf(f), size);
}

// Locking keeps working after the cut and is not counted, so SQLite can release its locks and
// close.
int fileLock(sqlite3_file* f, int level) {
  return realOf(f)->pMethods->xLock(realOf(f), level);
}
int fileUnlock(sqlite3_file* f, int level) {
  return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int fileCheckReservedLock(sqlite3_file* f, int* out) {
  return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
  // A size hint may make the default VFS extend the file behind the model's back.
  if (op == SQLITE_FCNTL_SIZE_HINT) return SQLITE_OK;
  return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int fileSectorSize(sqlite3_file* f) {
  return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int fileDeviceCharacteristics(sqlite3_file* f) {
  return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
// The shared memory of the WAL index is neither counted nor modelled; SQLite can rebuild that
// index from the WAL.
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) {
  realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
  return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
// No memory mapping: every read goes through fileRead.
int fileFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  // A null page together with SQLITE_OK tells SQLite to use xRead instead.
  return SQLITE_OK;
}
int fileUnfetch(sqlite3_file*, sqlite3_int64, void*) {
  return SQLITE_OK;
}

// Version 3 tells SQLite that the shared memory and the fetch methods are present.
const sqlite3_io_methods kMethods = {3,
                                     fileClose,
                                     fileRead,
                                     fileWrite,
                                     fileTruncate,
                                     fileSync,
                                     fileSize,
                                     fileLock,
                                     fileUnlock,
                                     fileCheckReservedLock,
                                     fileControl,
                                     fileSectorSize,
                                     fileDeviceCharacteristics,
                                     fileShmMap,
                                     fileShmLock,
                                     fileShmBarrier,
                                     fileShmUnmap,
                                     fileFetch,
                                     fileUnfetch};

// The VFS methods.

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  State* d = stateOf(vfs);
  File* file = fileOf(f);
  // Null until the open has succeeded, so SQLite does not call xClose on a file that failed to
  // open.
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kFileHead);
  file->disk = d;
  file->inode = nullptr;
  file->syncsDirectory = false;
  if (d->lost) return SQLITE_CANTOPEN;
  // Temporary files may come without a name, and files deleted on close cannot outlive a cut, so
  // neither is recorded.
  const bool kept = name && !(flags & SQLITE_OPEN_DELETEONCLOSE) && (flags & kKeptKinds);
  if (kept) adopt(d, name);
  // Must follow adopt(), or a file already on disk would be taken for a new one. Only a creation
  // counts as an operation; opening an existing file does not.
  const bool creates = kept && !d->current.count(name) && (flags & SQLITE_OPEN_CREATE);
  if (creates && !d->step()) return SQLITE_CANTOPEN;
  std::memset(file->real, 0, static_cast<std::size_t>(d->root->szOsFile));
  const int rc = d->root->xOpen(d->root, name, file->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    // SQLite sees a null pMethods in the outer file and will not close it, so the inner one has to
    // be closed here.
    if (file->real->pMethods) file->real->pMethods->xClose(file->real);
    return rc;
  }
  if (kept) {
    // A new file enters only the current directory. It becomes durable at the next directory sync;
    // a cut before that may lose it even if its content was synced.
    if (creates) d->current[name] = d->newInode();
    file->inode = d->current[name];
    file->syncsDirectory = (flags & SQLITE_OPEN_CREATE) && (flags & kDirectorySyncingKinds);
  }
  d->openFiles++;
  file->base.pMethods = &kMethods;
  return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
  State* d = stateOf(vfs);
  if (!d->step()) return SQLITE_IOERR_DELETE;
  // Recorded before it goes, so a file not seen until now keeps its content in the durable map and
  // can return after a cut.
  adopt(d, name);
  const int rc = d->root->xDelete(d->root, name, syncDirectory);
  // A file that was already gone counts as deleted too, so its entry is dropped in both cases.
  if (rc == SQLITE_OK || rc == SQLITE_IOERR_DELETE_NOENT) {
    d->current.erase(name);
    if (syncDirectory) d->syncDirectory();
  }
  return rc;
}

// The forwarding methods pass this VFS as the first argument, not ours, because the default
// methods look for their own data in it.
sqlite3_vfs* rootOf(sqlite3_vfs* vfs) {
  return stateOf(vfs)->root;
}
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return rootOf(vfs)->xAccess(rootOf(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  return rootOf(vfs)->xFullPathname(rootOf(vfs), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name) {
  return rootOf(vfs)->xDlOpen(rootOf(vfs), name);
}
void vfsDlError(sqlite3_vfs* vfs, int n, char* out) {
  rootOf(vfs)->xDlError(rootOf(vfs), n, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return rootOf(vfs)->xDlSym(rootOf(vfs), handle, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* handle) {
  rootOf(vfs)->xDlClose(rootOf(vfs), handle);
}
int vfsRandomness(sqlite3_vfs* vfs, int n, char* out) {
  return rootOf(vfs)->xRandomness(rootOf(vfs), n, out);
}
int vfsSleep(sqlite3_vfs* vfs, int microseconds) {
  return rootOf(vfs)->xSleep(rootOf(vfs), microseconds);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) {
  return rootOf(vfs)->xCurrentTime(rootOf(vfs), out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int n, char* out) {
  return rootOf(vfs)->xGetLastError(rootOf(vfs), n, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return rootOf(vfs)->xCurrentTimeInt64(rootOf(vfs), out);
}

}  // namespace

// Wraps whichever VFS is the default at this moment. The file size given to SQLite covers our head
// plus the default VFS's file object, the layout vfsOpen relies on. Version 2 offers the 64-bit
// clock; the last three slots, for system calls, belong to version 3 and stay null.
PowerCutDisk::PowerCutDisk(const std::string& name) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.name = name;
  s.root = sqlite3_vfs_find(nullptr);
  s.vfs = {2,
           kFileHead + s.root->szOsFile,
           s.root->mxPathname,
           nullptr,
           s.name.c_str(),
           &s,
           vfsOpen,
           vfsDelete,
           vfsAccess,
           vfsFullPathname,
           vfsDlOpen,
           vfsDlError,
           vfsDlSym,
           vfsDlClose,
           vfsRandomness,
           vfsSleep,
           vfsCurrentTime,
           vfsGetLastError,
           vfsCurrentTimeInt64,
           nullptr,
           nullptr,
           nullptr};
  // The 0 keeps it from becoming the default, so only connections that ask for it by name go
  // through the model.
  sqlite3_vfs_register(&s.vfs, 0);
}

// Unregisters before the State is freed; connections using this VFS must be closed by then.
PowerCutDisk::~PowerCutDisk() {
  sqlite3_vfs_unregister(&state_->vfs);
}

const std::string& PowerCutDisk::name() const {
  return state_->name;
}

// Counted from construction or the last forget(), not from this call. If n operations have already
// passed, the very next one fails.
void PowerCutDisk::cutAt(std::uint64_t n) {
  state_->cutAt = n;
}

// Includes the operation at which the power was lost. The count of a run without a cut gives the
// range of n worth passing to cutAt().
std::uint64_t PowerCutDisk::operations() const {
  return state_->operations;
}

bool PowerCutDisk::powerLost() const {
  return state_->lost;
}

// Rewrites the real files as a disk might hold them after the cut. The first argument is the
// chance, 0 to 1, that an unsynced change survived: 0 leaves just what was synced, 1 everything
// that was done.
bool PowerCutDisk::restore(double reached, std::uint32_t seed, std::string* why) {
  State& s = *state_;
  // An open file holds a pointer to its Inode, which forget() frees at the end.
  if (s.openFiles != 0) {
    *why = std::to_string(s.openFiles) + " files still open";
    return false;
  }
  std::mt19937 random(seed);
  std::bernoulli_distribution coin(reached);
  // Both maps are needed: a new file may be only in current, a deleted one only in durable. The
  // sorted order also fixes the order of the tosses, so the same history, chance and seed give the
  // same disk.
  std::set<std::string> names;
  for (const auto& entry : s.current) names.insert(entry.first);
  for (const auto& entry : s.durable) names.insert(entry.first);
  for (const std::string& path : names) {
    const auto was = s.durable.find(path);
    const auto now = s.current.find(path);
    Inode* onDisk = was == s.durable.end() ? nullptr : was->second;
    Inode* seen = now == s.current.end() ? nullptr : now->second;
    // A toss is made only where the two directories disagree. For a file created but not yet
    // durable, success keeps the new file and failure removes it; for a deletion not yet durable,
    // success removes the file and failure brings it back.
    Inode* kept = onDisk == seen || !coin(random) ? onDisk : seen;
    if (!kept) {
      s.root->xDelete(s.root, path.c_str(), 0);
      continue;
    }
    std::string bytes = kept->synced;
    // Tossed piece by piece without regard to order, so a later write may survive while an earlier
    // one is lost.
    for (const Change& c : kept->unsynced) applySome(&bytes, c, coin, &random);
    if (!writeAll(&s, path, bytes, why)) return false;
  }
  // The next open then adopts the files just written as synced. A failed write returns before this
  // and leaves the record in place.
  forget();
  return true;
}

// The registration, the name and the count of open files stay, so the same disk serves another
// round. Both maps hold bare pointers into inodes, so all three are cleared together.
void PowerCutDisk::forget() {
  State& s = *state_;
  s.inodes.clear();
  s.current.clear();
  s.durable.clear();
  s.cutAt = 0;
  s.operations = 0;
  s.lost = false;
}

}  // namespace edge_test
