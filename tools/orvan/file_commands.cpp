// file list|get|put: the RTU's flash file store.
//
// The store's directory is read as memory (segment 0xFE from address 0, 128 bytes): magic
// 0xD54F92AC, version, entries in use, slots (7), then from byte 16 an entry of 16 bytes per
// slot: name (8), length (2), offset (2), time (4), little-endian.
#include <memory>
#include <vector>

#include "commands.h"
#include "context.h"
#include "local_files.h"

namespace orvantool {
namespace {

constexpr std::uint8_t kDirectorySegment = 0xFE;
constexpr std::uint8_t kDirectorySize = 128;
constexpr std::uint32_t kDirectoryMagic = 0xD54F92ACu;
constexpr std::size_t kEntriesStart = 16;
constexpr std::size_t kEntrySize = 16;
// Seven slots fill the directory exactly: 16 + 7 * 16 = 128 bytes. Change the slot count, the
// entry size and kDirectorySize together.
constexpr std::uint8_t kSlots = 7;
constexpr std::uint32_t kLongestFile = 32000;
constexpr std::size_t kLongestName = 8;

// Starts at the highest byte and shifts it up, so the result does not depend on the host's byte
// order: AC 92 4F D5 gives 0xD54F92AC. The size may be 4 at most, or the upper bytes are shifted
// out.
std::uint32_t LittleEndian(const std::uint8_t* bytes, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

int List(Context& c) {
  std::uint8_t directory[kDirectorySize] = {};
  if (OrvanReadMemory(c.handle, c.station(), 0, kDirectorySegment, kDirectorySize, directory, 0) ==
      0) {
    return c.FailLast("file list");
  }
  c.output.Begin({{"name", 8}, {"length", 6}, {"offset", 6, true}, {"time", 19}});
  // Without the magic number the entries are not interpreted: the table is printed with no rows
  // and the command still succeeds.
  if (LittleEndian(directory, 4) == kDirectoryMagic) {
    // The RTU's count is capped at 7 so that the loop stays inside the buffer: the last entry, i =
    // 6, starts at byte 112 and ends at 128.
    const std::uint8_t inUse = directory[5] < kSlots ? directory[5] : kSlots;
    for (std::uint8_t i = 0; i < inUse; ++i) {
      const std::uint8_t* e = directory + kEntriesStart + kEntrySize * i;
      // A name of 8 characters fills its field and has no terminator, so the length is counted
      // with a limit instead of relying on a zero byte.
      std::size_t nameLength = 0;
      while (nameLength < 8 && e[nameLength] != 0) ++nameLength;
      c.output.Row({std::string(reinterpret_cast<const char*>(e), nameLength),
                    LittleEndian(e + 8, 2), LittleEndian(e + 10, 2),
                    IsoTime(LittleEndian(e + 12, 4), c.options.utc)});
    }
  }
  c.output.End();
  return kExitDone;
}

// Shared by get and put. For get an empty path means standard output; for put both values are
// required on the command line.
struct FileArgs {
  std::string name, path;
};

// Reads in two calls: the first, with no buffer, only asks for the length and time, and the second
// fills a buffer of that length. The local file is written after both have succeeded, so a failed
// download leaves an existing file untouched.
int Get(Context& c, const FileArgs& a) {
  Progress progress(c.err(), c.progressShown(), "file get", "bytes");
  std::uint32_t length = 0, time = 0;
  if (OrvanReadFile(c.handle, c.station(), a.name.c_str(), nullptr, 0, &time, &length, 0) == 0) {
    return c.FailLast("file get " + a.name);
  }
  progress.Update(0, length);
  std::vector<std::uint8_t> data(length);
  // Starts as the full length so that an empty file, for which the second call is skipped, ends
  // with the right count of 0.
  std::uint32_t read = length;
  if (length > 0 && OrvanReadFile(c.handle, c.station(), a.name.c_str(), data.data(),
                                  static_cast<std::int32_t>(length), &time, &read, 0) == 0) {
    return c.FailLast("file get " + a.name);
  }
  progress.Update(read, length);
  progress.Finish();
  // Drops the tail of the buffer if the second call delivered fewer bytes than the first
  // announced.
  data.resize(read);
  if (a.path.empty() || a.path == "-") {
    // The stream is switched to binary, where the environment has a hook for it, before the first
    // byte goes out; a text-mode stream could alter line-end bytes. No summary is printed on this
    // path.
    if (c.env.binaryOut) c.env.binaryOut();
    c.out().write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    c.out().flush();
    return kExitDone;
  }
  if (!WriteLocalFile(a.path, data)) return c.FailLocal("file get: cannot write " + a.path);
  c.err() << a.name << ": " << data.size() << " bytes written to " << a.path << " (stored "
          << IsoTime(time, c.options.utc) << ")\n";
  return kExitDone;
}

// The name, the local file and its size are checked before the RTU is contacted, so a refusal here
// leaves the store as it was. A bad name is a usage error; an unreadable, empty or oversized file
// is a local one.
int Put(Context& c, const FileArgs& a) {
  if (a.name.empty() || a.name.size() > kLongestName) {
    return c.Fail(Failure{kExitUsage, "file put: a name in the store has 1 to 8 characters ('" +
                                          a.name + "' has " + std::to_string(a.name.size()) +
                                          "); nothing stored"});
  }
  std::vector<std::uint8_t> data;
  if (!ReadLocalFile(a.path, &data)) return c.FailLocal("file put: cannot read " + a.path);
  // The upper limit also keeps the cast to 16 bits below exact, as 32000 is less than 65535.
  if (data.empty() || data.size() > kLongestFile) {
    return c.FailLocal("file put: a file has 1 to 32000 bytes (" + a.path + " has " +
                       std::to_string(data.size()) + ")");
  }
  Progress progress(c.err(), c.progressShown(), "file put", "bytes");
  // The whole file goes out in one library call, so the progress steps from 0 straight to the full
  // size.
  progress.Update(0, data.size());
  if (OrvanCreateFile(c.handle, c.station(), a.name.c_str(), data.data(),
                      static_cast<std::uint16_t>(data.size()), 0) == 0) {
    return c.FailLast("file put " + a.name);
  }
  progress.Update(data.size(), data.size());
  progress.Finish();
  c.err() << a.name << ": " << data.size()
          << " bytes stored (the store now holds this file only)\n";
  return kExitDone;
}

}  // namespace

void AddFileCommands(CLI::App& app, CommandTable& table) {
  CLI::App* files = app.add_subcommand("file", "The RTU's flash file store");
  // Makes "file" alone a command line error, as it has no action of its own.
  files->require_subcommand(1);
  CLI::App* cmd = files->add_subcommand("list", "List the files of the store");
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 file list");
  table.Add(cmd, [](Context& c) { return List(c); });

  // The parser fills these arguments after this function has returned, so they live on the heap
  // and the command's lambda holds a share of them. A local variable captured by reference would
  // be gone by then.
  auto get = std::make_shared<FileArgs>();
  cmd = files->add_subcommand("get", "Read file NAME into PATH (standard output without PATH)");
  cmd->add_option("NAME", get->name, "Name in the store (8 characters at most)")->required();
  cmd->add_option("PATH", get->path, "Local file to write, - for standard output");
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 file get CONFIG config.bin");
  table.Add(cmd, [get](Context& c) { return Get(c, *get); });

  auto put = std::make_shared<FileArgs>();
  cmd = files->add_subcommand("put", "Store PATH as file NAME (replaces the whole store)");
  cmd->add_option("NAME", put->name, "Name in the store (8 characters at most)")->required();
  cmd->add_option("PATH", put->path, "Local file to send (1 to 32000 bytes)")->required();
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 file put CONFIG config.bin");
  table.Add(cmd, [put](Context& c) { return Put(c, *put); });
}

}  // namespace orvantool
