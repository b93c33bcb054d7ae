// The I/O server stand-in's configuration: its ini file (parsed, then read the way the driver
// reads its settings) and its option file ("--config FILE": one option a line).
//
// Input: length (16 bits) and the ini text, then the option file's text.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "iohost/ini_file.h"
#include "options.h"
#include "platform/files.h"

namespace {

std::string g_optionFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("zelk-fuzz-iohost-config-" + std::to_string(plat::processId()));
  std::filesystem::create_directories(dir);
  g_optionFile = (dir / "options.txt").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::vector<std::uint8_t> ini = in.bytes(in.u16());
  iohost::IniFile file;
  file.parse(std::string(ini.begin(), ini.end()));
  for (const char* key : {"Retries", "Timeout", "Trace", "Delay", "Baud"}) {
    file.number("ZELK", key, -1);
    file.text("ZELK", key, "");
  }
  std::int32_t number = 0;
  iohost::parseLeadingNumber(std::string(ini.begin(), ini.end()), &number);

  const std::vector<std::uint8_t> options = in.rest();
  {
    std::ofstream out(g_optionFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(options.data()),
              static_cast<std::streamsize>(options.size()));
  }
  iohost_app::ProgramOptions parsed;
  std::string error;
  iohost_app::parseCommandLine({"--config", g_optionFile}, &parsed, &error);
  return 0;
}
