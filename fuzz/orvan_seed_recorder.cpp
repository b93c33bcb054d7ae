// Records the seeds of the Orvan fuzz targets from the RTU simulator's real answers: each seed
// below names a service of fuzz/orvan_services.cpp with parameters that fit the simulated RTU,
// runs it against the simulator in this process (configured from a file, a fresh RTU for each
// seed) and writes every answer the library received in the target's input format:
//   - fuzz_orvan_answers: over a lent channel; the bytes the library read after each request it
//     wrote, the check bytes left to the harness (flag bit 0) when every answer carries right ones;
//   - fuzz_orvan_tcp: over Modbus/TCP; each answer without its MBAP header (flag bit 0: the
//     harness writes a right one), an empty answer for a request the RTU did not answer.
//
// Usage: orvan_seed_recorder CONFIG ANSWERS_DIR TCP_DIR   (docs/fuzzing.md)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/modbus_crc.h"
#include "library_state.h"
#include "orvan.h"
#include "orvan_services.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/config_file.h"
#include "rtu_sim/front_ends.h"
#include "rtu_sim/lent_channel.h"
#include "rtu_sim/model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The parameter bytes of a service, in the order fuzz/orvan_services.cpp reads them.
class Parameters {
 public:
  Parameters& u8(std::uint32_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Parameters& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Parameters& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  Parameters& text(const std::string& t) {
    bytes_.insert(bytes_.end(), t.begin(), t.end());
    return *this;
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

struct Seed {
  const char* name;
  std::uint8_t service;
  Bytes parameters;
  // Services run first and not recorded (the flash codes, a file to read back).
  std::vector<fuzz::ServiceCall> before = {};
  // Sections added to the configuration for this seed (an RTU of another kind at station 2).
  const char* extraConfig = "";
};

// Device type index 0 of the harness is device type 0; station 1 is the simulated RTU.
constexpr std::uint32_t kDevice0 = 0;
constexpr std::uint32_t kStation = 1;
constexpr std::uint32_t kOs = 5300;

// Variables: device, station, type, index, count, kind, address, then 32-bit values.
Bytes Variable(std::int32_t type, std::uint32_t index, std::uint32_t count, std::uint32_t kind,
               std::uint32_t address, std::uint32_t value = 0) {
  return Parameters()
      .u8(kDevice0)
      .u8(kStation)
      .u8(static_cast<std::uint32_t>(type))
      .u16(index)
      .u16(count)
      .u8(kind)
      .u16(address)
      .u32(value)
      .bytes();
}

// Flash: device, station, address, length, then the service's own bytes.
Parameters Flash(std::uint32_t address, std::uint32_t length) {
  return Parameters().u8(kDevice0).u8(kStation).u32(address).u16(length);
}

// History download: device, station, rtuByte, first table, OS version, mode, since, callback.
Bytes Download(std::int32_t table, std::uint32_t mode, std::uint32_t since = 0) {
  return Parameters()
      .u8(kDevice0)
      .u8(kStation)
      .u8(0)
      .u8(static_cast<std::uint32_t>(table))
      .u16(kOs)
      .u8(mode)
      .u32(since)
      .u8(1)
      .bytes();
}

// OrvanJBusRequest: the request's length less two (mod 12), then station, function and data.
Bytes JBus(const Bytes& request) {
  Parameters p;
  p.u8(static_cast<std::uint32_t>(request.size() - 2));
  for (std::uint8_t b : request) p.u8(b);
  return p.bytes();
}

std::vector<Seed> Seeds() {
  const Bytes file = Flash(0, 24).bytes();
  const fuzz::ServiceCall codes{24, 0, Flash(0, 0).bytes()};
  return {
      {"read_bits", 0, Variable(0, 0, 8, 0, 0)},
      {"read_outputs", 0, Variable(1, 0, 4, 0, 0)},
      {"read_words", 0, Variable(20, 0, 16, 0, 0)},
      {"read_parameters", 0, Variable(30, 0, 3, 0, 0)},
      {"read_double_words", 0, Variable(40, 0, 3, 0, 0)},
      {"write_word", 1, Variable(22, 1, 1, 0, 0, 1200)},
      {"write_bit", 1, Variable(1, 3, 1, 0, 0, 1)},
      {"read_absolute_bits", 2, Variable(0, 0, 8, 0, 0x2000)},
      {"read_absolute_words", 2, Variable(0, 0, 10, 1, 0)},
      {"read_absolute_double_words", 2, Variable(0, 0, 3, 2, 0x5900)},
      {"write_absolute_word", 3, Variable(0, 0, 1, 1, 0x6802, 45)},
      {"read_string", 4, Variable(0, 0, 64, 0, 0x6000)},
      {"read_string_wide", 5, Variable(0, 0, 64, 0, 0x6001)},
      {"write_string", 6, Variable(0, 0, 0, 0, 0x6003)},
      {"read_memory", 7, Variable(0, 0, 16, 0, 0x01D0)},
      {"alert_by_code", 8, Parameters().u8(kDevice0).u8(kStation).u16(2).bytes()},
      {"alerts", 9, Parameters().u8(kDevice0).u8(kStation).u16(0).u16(4).bytes()},
      {"logon", 10, Parameters().u8(kStation).u16(0).u8(0).bytes()},
      {"logon_mode1", 10, Parameters().u8(kStation).u16(0x1234).u8(1).bytes()},
      {"logon_older",
       10,
       Parameters().u8(2).u16(0).u8(0).bytes(),
       {},
       "[logon 2]\nlayout = older\nos_version = 4200\ntext_a = \"OLD RTU\"\n"},
      {"identity_older",
       11,
       Parameters().u8(2).u8(255).bytes(),
       {},
       "[logon 2]\nlayout = older\nos_version = 4200\n"},
      {"identity", 11, Parameters().u8(kStation).u8(255).bytes()},
      {"stop_os", 12, Parameters().u8(kDevice0).u8(kStation).bytes()},
      {"start_os", 13, Parameters().u8(kDevice0).u8(kStation).bytes()},
      {"start_modules", 14, Parameters().u8(kDevice0).u8(kStation).bytes()},
      {"stop_modules", 15, Parameters().u8(kDevice0).u8(kStation).bytes()},
      {"loader_status", 16, Parameters().u8(kDevice0).u8(kStation).u8(0).u8(1).bytes()},
      {"loader_line", 17,
       Parameters().u8(kDevice0).u8(kStation).u8(1).u32(19200).u8('E').u8(1).bytes()},
      {"terminal_mode", 18, Parameters().u8(kDevice0).u8(kStation).u8(1).bytes()},
      {"pc_card", 19, Parameters().u8(kDevice0).u8(kStation).u8(0).u8(64).u8(64).u8(64).bytes()},
      {"stop_program", 20, Parameters().u8(kDevice0).u8(kStation).bytes()},
      {"start_program", 21,
       Parameters().u8(kDevice0).u8(kStation).u8(0).u8(kStation).u32(0).u32(0).bytes()},
      {"detect_slave", 22, Parameters().u8(kStation).u8(0).bytes()},
      {"list_of_choices", 23, Parameters().u8(kStation).u16(1).bytes()},
      {"flash_codes", 24, Flash(0, 0).bytes()},
      {"write_flash", 25, Flash(0x100, 40).bytes(), {codes}},
      {"send_program", 26, Flash(0, 40).u8(kStation).u32(0).bytes()},
      {"create_file", 27, file, {codes}},
      {"read_file", 28, Flash(0, 64).u8(0).bytes(), {codes, fuzz::ServiceCall{27, 0, file}}},
      {"history_digital", 29, Download(1, 0)},
      {"history_analog", 30, Download(2, 0)},
      {"history_sampling", 31, Download(3, 0)},
      {"history_sampling_hourly", 29, Download(4, 0)},
      {"history_all_tables", 30, Download(1, ORVAN_DB_ALL_TABLES)},
      {"history_incremental", 31, Download(1, ORVAN_DB_INCREMENTAL | ORVAN_DB_ALL_TABLES)},
      {"jbus_read_registers", 32, JBus({1, 3, 0, 0, 0, 10})},
      {"jbus_read_coils", 33, JBus({1, 1, 0x20, 0, 0, 4})},
      {"jbus_write_register", 34, JBus({1, 6, 0x20, 0, 0x05, 0xAA})},
      {"jbus_exception", 35, JBus({1, 3, 0xFF, 0xF0, 0, 1})},
  };
}

std::string g_config;

// Each seed starts as the harness's first run does: the library freshly loaded (no remembered
// log-on, no settings of an earlier seed) on a virtual clock from its default start.
class FreshLibrary {
 public:
  FreshLibrary() {
    static bool attached = false;
    if (attached) orvan::ProcessDetach();
    plat::setClock(&clock_);
    fuzz::LoadOrvan("zelk-orvan-seed-recorder");
    attached = true;
  }
  ~FreshLibrary() { plat::setClock(nullptr); }
  FreshLibrary(const FreshLibrary&) = delete;
  FreshLibrary& operator=(const FreshLibrary&) = delete;

 private:
  plat::VirtualClock clock_;
};

bool Configure(rtusim::RtuModel& model, const Seed& seed) {
  std::string error;
  if (rtusim::loadConfigText(g_config + "\n" + seed.extraConfig, model, &error)) return true;
  std::cerr << "orvan_seed_recorder: the configuration is refused: " << error << "\n";
  return false;
}

bool WriteSeed(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void Report(const char* target, const Seed& seed, const std::vector<Bytes>& answers) {
  std::size_t answered = 0;
  for (const Bytes& a : answers) answered += a.empty() ? 0 : 1;
  std::cout << target << " " << seed.name << ": " << answers.size() << " requests, " << answered
            << " answered, last error " << OrvanGetLastError() << "\n";
}

// --- Lent channel: the bytes read after each write ----------------------------------------------

struct LentRecording {
  rtusim::LentChannel* channel = nullptr;
  AlternateCommApiSet inner{};
  bool recording = false;
  std::vector<Bytes> answers;
};
LentRecording g_lent;

OrvanBool ORVAN_API LentWrite(ComHandle h, const void* buffer, std::uint32_t count,
                              std::uint32_t* done, OrvanOverlapped* ov) {
  if (g_lent.recording) g_lent.answers.emplace_back();
  return g_lent.inner.pfnWriteFile(h, buffer, count, done, ov);
}

OrvanBool ORVAN_API LentRead(ComHandle h, void* buffer, std::uint32_t count, std::uint32_t* done,
                             OrvanOverlapped* ov) {
  const OrvanBool ok = g_lent.inner.pfnReadFile(h, buffer, count, done, ov);
  if (g_lent.recording && !g_lent.answers.empty() && done != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    g_lent.answers.back().insert(g_lent.answers.back().end(), bytes, bytes + *done);
  }
  return ok;
}

bool HasRightCrc(const Bytes& frame) {
  if (frame.size() < 4) return false;
  const std::uint16_t crc = orvan::ModbusCrc16(frame.data(), frame.size() - 2);
  return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

bool RecordLent(const Seed& seed, const std::filesystem::path& dir) {
  FreshLibrary library;
  rtusim::RtuModel model;
  if (!Configure(model, seed)) return false;
  rtusim::LentChannel channel(model);
  g_lent = LentRecording{};
  g_lent.channel = &channel;
  g_lent.inner = channel.apiSet();
  AlternateCommApiSet set = g_lent.inner;
  set.pfnWriteFile = LentWrite;
  set.pfnReadFile = LentRead;
  OrvanSetAlternateCommAPISet(&set);
  // The harness's flags: carrier present (bit 2), one attempt (bits 4-5 zero).
  OrvanSetNumberOfRetries(1);
  for (const fuzz::ServiceCall& b : seed.before) fuzz::CallService(b, channel.handle(), 0);
  plat::setLastError(0);
  const fuzz::ServiceCall call{seed.service, 4, seed.parameters};
  g_lent.recording = true;
  fuzz::CallService(call, channel.handle(), 0);
  g_lent.recording = false;
  OrvanSetAlternateCommAPISet(nullptr);
  Report("orvan_answers", seed, g_lent.answers);

  // The harness adds the check bytes when every answer that is not silence has right ones.
  bool crcs = true;
  for (const Bytes& a : g_lent.answers) crcs = crcs && (a.empty() || HasRightCrc(a));
  fuzz::ServiceCall head = call;
  if (crcs) head.flags |= 1;
  Bytes out;
  fuzz::WriteServiceCall(head, &out);
  for (Bytes a : g_lent.answers) {
    if (crcs && !a.empty()) a.resize(a.size() - 2);
    if (a.size() > 255) std::cout << "  an answer of " << a.size() << " bytes is cut to 255\n";
    fuzz::WriteAnswer(fuzz::Answer{0, a}, &out);
  }
  return WriteSeed(dir / seed.name, out);
}

// --- Modbus/TCP: the simulator's frames
// -----------------------------------------------------------

const char kTcpAddress[] = "127.0.0.78";

bool RecordTcp(const Seed& seed, const std::filesystem::path& dir) {
  FreshLibrary library;
  rtusim::RtuModel model;
  if (!Configure(model, seed)) return false;
  std::mutex mutex;
  std::vector<Bytes> answers;
  bool recording = false;
  model.setFrameLog(
      [&](const std::string&, const char* direction, const std::uint8_t* bytes, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!recording) return;
        if (std::string(direction) == "rx") {
          answers.emplace_back();
        } else if (!answers.empty() && size > 6) {
          answers.back().assign(bytes + 6, bytes + size);  // unit identifier onwards
        }
      });
  rtusim::TcpFrontEnd server(model, kTcpAddress, 502);
  if (!server.start()) {
    std::cerr << "orvan_seed_recorder: no Modbus/TCP server: " << server.error() << "\n";
    return false;
  }
  bool ok = false;
  const ComHandle handle = OrvanOpenCom(kTcpAddress, 0, 0, 0, 0);
  if (handle == ORVAN_INVALID_HANDLE) {
    std::cerr << "orvan_seed_recorder: OrvanOpenCom(" << kTcpAddress << ") failed\n";
  } else {
    for (const fuzz::ServiceCall& b : seed.before) fuzz::CallService(b, handle, 0);
    plat::setLastError(0);
    {
      std::lock_guard<std::mutex> lock(mutex);
      recording = true;
    }
    const fuzz::ServiceCall call{seed.service, 1, seed.parameters};
    fuzz::CallService(call, handle, 0);
    OrvanCloseCom(handle);
    std::lock_guard<std::mutex> lock(mutex);
    recording = false;
    Report("orvan_tcp", seed, answers);
    Bytes out;
    fuzz::WriteServiceCall(call, &out);
    for (const Bytes& a : answers) fuzz::WriteAnswer(fuzz::Answer{0, a}, &out);
    ok = WriteSeed(dir / seed.name, out);
  }
  server.stop();
  model.setFrameLog(nullptr);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: orvan_seed_recorder CONFIG ANSWERS_DIR TCP_DIR\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "orvan_seed_recorder: cannot read " << argv[1] << "\n";
    return 2;
  }
  g_config.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  bool ok = true;
  for (const Seed& seed : Seeds()) {
    // The library waits for the server's answer on the virtual clock, so a slow server thread
    // can look like a time-out: such a seed is recorded again.
    bool recorded = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
      recorded = RecordTcp(seed, argv[3]);
      if (!recorded || OrvanGetLastError() != plat::kErrorTimeout) break;
    }
    ok = recorded && ok;
  }
  for (const Seed& seed : Seeds()) ok = RecordLent(seed, argv[2]) && ok;
  return ok ? 0 : 1;
}
