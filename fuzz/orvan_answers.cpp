// Orvan's services against answers from the fuzzer: a lent channel whose reads come from the
// input, on the virtual clock (waits cost nothing).
//
// Input: service, flags, 16 parameter bytes, then answers, one per request the library writes:
// length, cut (bytes per read, 0 = as many as asked), body. Flags: bit 0 appends the body's
// Modbus CRC, bit 1 asks the services to check the carrier, bit 2 reports the carrier present,
// bits 4-5 the attempts per request less one.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "library_state.h"
#include "modbus_crc.h"
#include "orvan.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "shared_section.h"

namespace {

constexpr ComHandle kHandle = 0x46555A5Au;

struct Answers {
  fuzz::Input* input = nullptr;
  bool fixCrc = false;
  bool carrier = true;
  std::vector<std::uint8_t> current;
  std::size_t at = 0;
  std::size_t cut = 0;
};
Answers g_answers;
plat::VirtualClock g_clock;

OrvanBool ORVAN_API WriteAnswer(ComHandle, const void*, std::uint32_t count, std::uint32_t* done,
                                OrvanOverlapped*) {
  // Each request written brings the next answer.
  fuzz::Input& in = *g_answers.input;
  const std::size_t length = in.u8();
  g_answers.cut = in.u8();
  g_answers.current = in.bytes(length);
  if (g_answers.fixCrc) {
    const std::uint16_t crc =
        orvan::ModbusCrc16(g_answers.current.data(), g_answers.current.size());
    g_answers.current.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    g_answers.current.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  g_answers.at = 0;
  *done = count;
  return 1;
}

OrvanBool ORVAN_API ReadAnswer(ComHandle, void* buffer, std::uint32_t count, std::uint32_t* done,
                               OrvanOverlapped*) {
  std::size_t n = g_answers.current.size() - g_answers.at;
  if (g_answers.cut != 0 && n > g_answers.cut) n = g_answers.cut;
  if (n > count) n = count;
  if (n == 0) {
    g_clock.sleep(1000);  // the lender's own read time-out
  } else {
    std::memcpy(buffer, g_answers.current.data() + g_answers.at, n);
  }
  g_answers.at += n;
  *done = static_cast<std::uint32_t>(n);
  return 1;
}

OrvanBool ORVAN_API Purge(ComHandle, std::uint32_t) {
  return 1;
}

OrvanBool ORVAN_API ModemStatus(ComHandle, std::uint32_t* status) {
  *status = g_answers.carrier ? 0x80u : 0u;  // MS_RLSD_ON
  return 1;
}

OrvanBool ORVAN_API Progress(std::int32_t, std::uint32_t, std::uintptr_t) {
  return 1;
}

std::int32_t ORVAN_API DownloadProgress(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t,
                                        std::uint32_t, std::uint32_t) {
  return 0;
}

std::filesystem::path ScratchDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() /
                              ("zelk-fuzz-orvan-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::int32_t DeviceType(fuzz::Input& p) {
  static const std::int32_t kTypes[] = {0, 1, 2, 256, 257, 512, 3, -1};
  return kTypes[p.u8() % 8];
}

std::vector<std::int32_t> g_values(70000);
std::uint8_t g_bytes[70000];

void Variables(int which, fuzz::Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint32_t station = p.u8();
  const std::int32_t type = static_cast<std::int8_t>(p.u8());
  const std::int32_t index = static_cast<std::int16_t>(p.u16());
  const std::int32_t count = static_cast<std::int16_t>(p.u16());
  const std::int32_t kind = p.u8() % 4;
  const std::uint32_t address = p.u16();
  for (std::int32_t& v : g_values) v = static_cast<std::int32_t>(p.u32());
  switch (which) {
    case 0:
      OrvanRead(kHandle, device, station, type, index, count, g_values.data(), carrier);
      break;
    case 1:
      OrvanWrite(kHandle, device, station, type, index, count, g_values.data(), carrier);
      break;
    case 2:
      OrvanReadAbsolute(kHandle, station, kind, address, count, g_values.data(), carrier);
      break;
    case 3:
      OrvanWriteAbsolute(kHandle, station, kind, address, count, g_values.data(), carrier);
      break;
    case 4: {
      char text[300];
      OrvanReadStringAbsoluteA(kHandle, station, address, text, count % 300, carrier);
      break;
    }
    case 5: {
      OrvanWChar text[300];
      OrvanReadStringAbsoluteW(kHandle, station, address, text, count % 300, carrier);
      break;
    }
    case 6:
      OrvanWriteStringAbsoluteA(kHandle, station, address, "FUZZ TEXT", carrier);
      break;
    default:
      OrvanReadMemory(kHandle, station, static_cast<std::uint16_t>(address),
                      static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(count), g_bytes,
                      carrier);
      break;
  }
}

void Alerts(int which, fuzz::Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint8_t station = p.u8();
  if (which == 0) {
    AlertRecord record;
    OrvanReadAlertByAbsoluteCode(kHandle, device, station, p.u16(), &record, carrier);
    return;
  }
  const std::int32_t first = static_cast<std::int16_t>(p.u16());
  const std::int32_t last = static_cast<std::int16_t>(p.u16());
  AlertRecord* records = nullptr;
  std::int32_t count = 0;
  if (OrvanReadMultipleAlerts(kHandle, device, station, first, last, &records, &count, carrier)) {
    OrvanFree(records);
  }
}

void Identity(int which, fuzz::Input& p, OrvanBool carrier) {
  const std::uint32_t station = p.u8();
  if (which == 0) {
    LogonInfo info;
    const std::uint32_t code = p.u16();
    OrvanLogon(kHandle, station, "fuzz", code, p.u8() % 5, &info, carrier);
    return;
  }
  std::uint8_t info[256];
  info[0] = p.u8();
  OrvanGetZelkInfo(kHandle, station, info, carrier);
}

void Loader(int which, fuzz::Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint32_t station = p.u8();
  const std::uint32_t channel = p.u8();
  switch (which) {
    case 0:
      OrvanStopOS(kHandle, device, station, carrier);
      break;
    case 1:
      OrvanStartOS(kHandle, device, station, carrier);
      break;
    case 2:
      OrvanStartModules(kHandle, device, station, carrier);
      break;
    case 3:
      OrvanStopModules(kHandle, device, station, carrier);
      break;
    case 4: {
      LoaderStatus status;
      OrvanGetLoaderStatus(kHandle, device, station, p.u8() & 1 ? &status : nullptr, carrier);
      break;
    }
    case 5: {
      const std::uint32_t baud = p.u32();
      const std::int32_t parity = p.u8();
      OrvanSetLoaderDefaultCommParameters(kHandle, device, station, channel, baud, parity, p.u8(),
                                          carrier);
      break;
    }
    case 6:
      OrvanSwitchToTerminalMode(kHandle, device, station, channel, carrier);
      break;
    case 7: {
      char a[64], b[64], c[64];
      OrvanIdentifyPCMCIACard(kHandle, device, station, a, p.u8() % 65, b, p.u8() % 65, c,
                              p.u8() % 65, carrier);
      break;
    }
    case 8:
      OrvanStopProgram(kHandle, device, station, carrier);
      break;
    default: {
      const std::uint32_t loader = p.u8();
      const std::uint32_t line = p.u32();
      OrvanStartProgram(kHandle, device, station, loader, line, p.u32());
      break;
    }
  }
}

void Detection(fuzz::Input& p, OrvanBool carrier) {
  std::uint32_t station = p.u8();
  std::uint32_t baud = 0, parity = 0;
  OrvanDetectSlave(kHandle, p.u8(), &station, &baud, &parity, carrier);
}

void Lists(fuzz::Input& p, OrvanBool carrier) {
  const std::uint32_t station = p.u8();
  const std::uint32_t list = p.u16();
  std::uint8_t firstByte = 0;
  std::uint32_t count = 0, itemSize = 0;
  char* items = nullptr;
  if (OrvanGetListOfChoicesA(kHandle, station, list, &firstByte, &count, &itemSize, &items,
                             carrier)) {
    OrvanFree(items);
  }
}

void Flash(int which, fuzz::Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint32_t station = p.u8();
  const std::uint32_t address = p.u32();
  const std::int32_t length = static_cast<std::int16_t>(p.u16());
  for (std::size_t i = 0; i < sizeof g_bytes; i += 97) g_bytes[i] = static_cast<std::uint8_t>(i);
  const std::int32_t dataLength = length < 0 ? length : length % 4096;
  switch (which) {
    case 0:
      OrvanSendFlashCodes(kHandle, device, station, carrier);
      break;
    case 1:
      OrvanWriteToFlash(kHandle, device, station, address, g_bytes, dataLength, Progress, carrier);
      break;
    case 2:
      OrvanSendProgram(kHandle, device, station, p.u8(), g_bytes, dataLength, Progress, p.u32());
      break;
    case 3:
      OrvanCreateFile(kHandle, station, "FUZZFILE", g_bytes, static_cast<std::uint16_t>(length),
                      carrier);
      break;
    default: {
      std::uint32_t time = 0, fileLength = 0;
      OrvanReadFile(kHandle, station, "FUZZFILE", p.u8() & 1 ? nullptr : g_bytes,
                    dataLength < 0 ? 0 : dataLength, &time, &fileLength, carrier);
      break;
    }
  }
}

void Download(fuzz::Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint32_t station = p.u8();
  const std::uint32_t rtuByte = p.u8();
  const std::int32_t table = static_cast<std::int8_t>(p.u8());
  const std::uint32_t osVersion = p.u16();
  // Not the asynchronous mode: the download stays on this thread.
  const std::uint32_t mode = p.u8() & ~ORVAN_DB_ASYNC;
  const std::uint32_t since = p.u32();
  std::filesystem::remove(ScratchDir() / "TimeStmp.dat");
  HistoryRecord* records = nullptr;
  std::int32_t count = 0;
  if (OrvanDownloadDB(kHandle, device, station, rtuByte, table, osVersion, mode, since,
                      p.u8() & 1 ? DownloadProgress : nullptr, &records, &count, carrier)) {
    OrvanFree(records);
  }
}

void Request(fuzz::Input& p, OrvanBool carrier) {
  std::vector<std::uint8_t> request = p.bytes(2 + p.u8() % 12);
  request.resize(request.size() + 2);
  std::uint8_t answer[260];
  std::uint32_t length = 0;
  OrvanJBusRequest(kHandle, request.data(), static_cast<std::int32_t>(request.size()), answer,
                   &length, carrier);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::setClock(&g_clock);
  const std::string section = "zelk-fuzz-orvan-" + std::to_string(plat::processId());
  void* memory = plat::mapSharedSection(section, sizeof(orvan::OrvanSharedSection));
  std::memset(memory, 0, sizeof(orvan::OrvanSharedSection));
  orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&Purge)), section);
  OrvanSetDiagnosticFilename((ScratchDir() / "OrvanErr.txt").string().c_str());
  OrvanSetDiagnosticMode(0);
  OrvanSetTimeStampFilename((ScratchDir() / "TimeStmp.dat").string().c_str());
  AlternateCommApiSet set{};
  set.dwSize = sizeof set;
  set.pfnReadFile = ReadAnswer;
  set.pfnWriteFile = WriteAnswer;
  set.pfnPurgeComm = Purge;
  set.pfnGetCommModemStatus = ModemStatus;
  OrvanSetAlternateCommAPISet(&set);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::Input in(data, size);
  const std::uint8_t service = in.u8();
  const std::uint8_t flags = in.u8();
  const std::vector<std::uint8_t> parameters = in.bytes(16);
  fuzz::Input p(parameters.data(), parameters.size());
  g_answers = Answers{};
  g_answers.input = &in;
  g_answers.fixCrc = flags & 1;
  g_answers.carrier = flags & 4;
  const OrvanBool carrier = flags & 2 ? 1 : 0;
  OrvanSetNumberOfRetries(1 + (flags >> 4 & 3));
  switch (service % 36) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      Variables(service % 36, p, carrier);
      break;
    case 8:
    case 9:
      Alerts(service % 36 - 8, p, carrier);
      break;
    case 10:
    case 11:
      Identity(service % 36 - 10, p, carrier);
      break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      Loader(service % 36 - 12, p, carrier);
      break;
    case 22:
      Detection(p, carrier);
      break;
    case 23:
      Lists(p, carrier);
      break;
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
      Flash(service % 36 - 24, p, carrier);
      break;
    case 29:
    case 30:
    case 31:
      Download(p, carrier);
      break;
    default:
      Request(p, carrier);
      break;
  }
  return 0;
}
