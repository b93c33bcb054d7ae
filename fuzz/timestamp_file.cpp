// The timestamp file of incremental downloads: a file of the input's bytes, then reads and writes
// (new keys, wider layouts) chosen by the input. What a write stored must read back.
//
// Input: length (16 bits) and the file's first bytes, then operations: kind, station, rtuByte,
// first table, count, and for a write the values (32 bits each).
#include "history/timestamp_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "library/shared_section.h"
#include "library_state.h"
#include "orvan.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "platform/testing/virtual_clock.h"

namespace {

plat::VirtualClock g_clock;
std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Named objects of this fuzzing process alone: the jobs of one campaign (-jobs=N) would share
  // the timestamp file's mutex, whose wait gives up at once on the virtual clock.
  std::string scope;
  if (!plat::environmentVariable("ZELK_IPC_NAMESPACE", &scope) || scope.empty()) scope = "fuzz";
  plat::setEnvironmentVariable("ZELK_IPC_NAMESPACE",
                               scope + "-" + std::to_string(plat::processId()));
  plat::setClock(&g_clock);
  const std::string name = "zelk-fuzz-timestamps-" + std::to_string(plat::processId());
  void* memory = plat::mapSharedSection(name, sizeof(orvan::OrvanSharedSection));
  std::memset(memory, 0, sizeof(orvan::OrvanSharedSection));
  orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&g_path)), name);
  OrvanSetDiagnosticMode(0);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(dir);
  g_path = (dir / "TimeStmp.dat").string();
  OrvanSetTimeStampFilename(g_path.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::size_t length = in.u16();
  const std::vector<std::uint8_t> file = in.bytes(length);
  std::remove(g_path.c_str());
  if (length != 0) {
    std::ofstream out(g_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  for (int operation = 0; operation < 16 && !in.empty(); ++operation) {
    const std::uint8_t kind = in.u8();
    const std::uint32_t station = in.u8();
    const std::uint32_t rtuByte = in.u8();
    const std::int32_t first = static_cast<std::int16_t>(in.u16());
    const std::int32_t count = static_cast<std::int8_t>(in.u8());
    std::vector<std::uint32_t> values(count > 0 ? count : 0);
    std::int32_t filled = -1;
    if (kind & 1) {
      for (std::uint32_t& v : values) v = in.u32();
      const bool written =
          orvan::WriteTimestamps(station, rtuByte, first, count, values.data()) == orvan::kOk;
      if (!written || count <= 0) continue;
      std::vector<std::uint32_t> back(values.size(), 0xA5A5A5A5u);
      if (orvan::ReadTimestamps(station, rtuByte, first, count, back.data(), &filled) !=
          orvan::kOk) {
        std::abort();  // a file the library just wrote must read
      }
      for (std::int32_t i = 0; i < filled; ++i) {
        if (back[i] != values[i]) std::abort();  // a stored time reads back as written
      }
    } else {
      static_cast<void>(
          orvan::ReadTimestamps(station, rtuByte, first, count, values.data(), &filled));
    }
  }
  return 0;
}
