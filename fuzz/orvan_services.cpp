// Orvan's services, chosen and parameterised by a fuzzer's input, on any ComHandle; shared by the
// fuzz targets that feed the library's answers (lent channel, Modbus/TCP).
#include "orvan_services.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/shared_section.h"
#include "library_state.h"
#include "orvan.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/shared_memory.h"

namespace fuzz {
namespace {

// CallService sets this before it dispatches, and the helpers below use it instead of taking a
// handle. With the two buffers further down it is shared state, so calls must not overlap.
ComHandle g_handle = ORVAN_INVALID_HANDLE;

OrvanBool ORVAN_API Progress(std::int32_t, std::uint32_t, std::uintptr_t) {
  return 1;
}

std::int32_t ORVAN_API DownloadProgress(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t,
                                        std::uint32_t, std::uint32_t) {
  return 0;
}

// The directory is made once, on first use, and the process id in its name keeps fuzz processes
// running side by side out of each other's files.
std::filesystem::path ScratchDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() /
                              ("zelk-fuzz-orvan-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// One input byte picks the type by its remainder: 0 and 8 both give type 0, 11 gives 256. Recorded
// seeds store the index, so reordering the table changes what they mean.
std::int32_t DeviceType(Input& p) {
  static const std::int32_t kTypes[] = {0, 1, 2, 256, 257, 512, 3, -1};
  return kTypes[p.u8() % 8];
}

// Counts are read as signed 16-bit values, at most 32767, so this holds more elements than
// Variables can ask for.
std::vector<std::int32_t> g_values(70000);
// Larger than 65535, the greatest length that Flash passes with it.
std::uint8_t g_bytes[70000];

// Every case reads the same layout, used or not, so a parameter keeps its position whichever
// service is chosen.
void Variables(int which, Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint32_t station = p.u8();
  // Sign-extended, so that the library also sees negative values: byte 0xFF becomes type -1, and
  // 0xFFFF below becomes index or count -1.
  const std::int32_t type = static_cast<std::int8_t>(p.u8());
  const std::int32_t index = static_cast<std::int16_t>(p.u16());
  const std::int32_t count = static_cast<std::int16_t>(p.u16());
  const std::int32_t kind = p.u8() % 4;
  const std::uint32_t address = p.u16();
  // The fields above take 10 of the 16 parameter bytes. The first value gets the next four, the
  // second has the last two as its high half, and the rest become 0. This also clears what an
  // earlier read left here.
  for (std::int32_t& v : g_values) v = static_cast<std::int32_t>(p.u32());
  switch (which) {
    case 0:
      OrvanRead(g_handle, device, station, type, index, count, g_values.data(), carrier);
      break;
    case 1:
      OrvanWrite(g_handle, device, station, type, index, count, g_values.data(), carrier);
      break;
    case 2:
      OrvanReadAbsolute(g_handle, station, kind, address, count, g_values.data(), carrier);
      break;
    case 3:
      OrvanWriteAbsolute(g_handle, station, kind, address, count, g_values.data(), carrier);
      break;
    case 4: {
      char text[300];
      // The remainder keeps the sign, so the size runs from -299 to 299 and never exceeds the
      // array: 300 gives 0, -301 gives -1.
      OrvanReadStringAbsoluteA(g_handle, station, address, text, count % 300, carrier);
      break;
    }
    case 5: {
      OrvanWChar text[300];
      OrvanReadStringAbsoluteW(g_handle, station, address, text, count % 300, carrier);
      break;
    }
    case 6:
      OrvanWriteStringAbsoluteA(g_handle, station, address, "FUZZ TEXT", carrier);
      break;
    default:
      // The type's cast restores the original byte. The count keeps its low eight bits, so -1 asks
      // for 255 bytes, well inside the buffer.
      OrvanReadMemory(g_handle, station, static_cast<std::uint16_t>(address),
                      static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(count), g_bytes,
                      carrier);
      break;
  }
}

void Alerts(int which, Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint8_t station = p.u8();
  if (which == 0) {
    AlertRecord record;
    OrvanReadAlertByAbsoluteCode(g_handle, device, station, p.u16(), &record, carrier);
    return;
  }
  const std::int32_t first = static_cast<std::int16_t>(p.u16());
  const std::int32_t last = static_cast<std::int16_t>(p.u16());
  AlertRecord* records = nullptr;
  std::int32_t count = 0;
  // Odd stations take the variant that also gives each record's layout.
  if (station & 1) {
    std::int32_t* formats = nullptr;
    // The library hands over two separate arrays here. Each needs its own OrvanFree, and only
    // after a call that succeeded.
    if (OrvanReadMultipleAlertsWithFormat(g_handle, device, station, first, last, &records,
                                          &formats, &count, carrier)) {
      OrvanFree(records);
      OrvanFree(formats);
    }
  } else if (OrvanReadMultipleAlerts(g_handle, device, station, first, last, &records, &count,
                                     carrier)) {
    OrvanFree(records);
  }
}

void Identity(int which, Input& p, OrvanBool carrier) {
  const std::uint32_t station = p.u8();
  if (which == 0) {
    LogonInfo info;
    // Read in its own statement because the call below reads another byte; two reads among the
    // arguments would have no fixed order.
    const std::uint32_t code = p.u16();
    OrvanLogon(g_handle, station, "fuzz", code, p.u8() % 5, &info, carrier);
    return;
  }
  std::uint8_t info[256];
  info[0] = p.u8();
  OrvanGetZelkInfo(g_handle, station, info, carrier);
}

void Loader(int which, Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint32_t station = p.u8();
  // Taken for every service here, even those without a channel, so the bytes specific to a case
  // start at the fourth one. The loader_status seed therefore has a 0 before its last byte.
  const std::uint32_t channel = p.u8();
  switch (which) {
    case 0:
      OrvanStopOS(g_handle, device, station, carrier);
      break;
    case 1:
      OrvanStartOS(g_handle, device, station, carrier);
      break;
    case 2:
      OrvanStartModules(g_handle, device, station, carrier);
      break;
    case 3:
      OrvanStopModules(g_handle, device, station, carrier);
      break;
    case 4: {
      LoaderStatus status;
      // An odd byte passes the structure, an even one a null pointer, so the input reaches both
      // forms of the call.
      OrvanGetLoaderStatus(g_handle, device, station, p.u8() & 1 ? &status : nullptr, carrier);
      break;
    }
    case 5: {
      const std::uint32_t baud = p.u32();
      const std::int32_t parity = p.u8();
      OrvanSetLoaderDefaultCommParameters(g_handle, device, station, channel, baud, parity, p.u8(),
                                          carrier);
      break;
    }
    case 6:
      OrvanSwitchToTerminalMode(g_handle, device, station, channel, carrier);
      break;
    case 7: {
      char a[64], b[64], c[64];
      // Sizes run from 0 to 64, the full buffer: 64 stays 64 and 65 becomes 0.
      const std::int32_t sizeA = p.u8() % 65;
      const std::int32_t sizeB = p.u8() % 65;
      const std::int32_t sizeC = p.u8() % 65;
      OrvanIdentifyPCMCIACard(g_handle, device, station, a, sizeA, b, sizeB, c, sizeC, carrier);
      break;
    }
    case 8:
      OrvanStopProgram(g_handle, device, station, carrier);
      break;
    default: {
      // The loader and the line are read ahead of the call, which leaves a single read among its
      // arguments and so a fixed order.
      const std::uint32_t loader = p.u8();
      const std::uint32_t line = p.u32();
      OrvanStartProgram(g_handle, device, station, loader, line, p.u32());
      break;
    }
  }
}

void Detection(Input& p, OrvanBool carrier) {
  std::uint32_t station = p.u8();
  std::uint32_t baud = 0, parity = 0;
  OrvanDetectSlave(g_handle, p.u8(), &station, &baud, &parity, carrier);
}

void Lists(Input& p, OrvanBool carrier) {
  const std::uint32_t station = p.u8();
  const std::uint32_t list = p.u16();
  std::uint8_t firstByte = 0;
  std::uint32_t count = 0, itemSize = 0;
  char* items = nullptr;
  if (OrvanGetListOfChoicesA(g_handle, station, list, &firstByte, &count, &itemSize, &items,
                             carrier)) {
    OrvanFree(items);
  }
}

void Flash(int which, Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint32_t station = p.u8();
  const std::uint32_t address = p.u32();
  const std::int32_t length = static_cast<std::int16_t>(p.u16());
  // The same data on every run (a read of an earlier run may have filled the buffer).
  std::memset(g_bytes, 0, sizeof g_bytes);
  // Marks every 97th byte with the low byte of its index: offset 97 holds 97, offset 291 holds 35.
  for (std::size_t i = 0; i < sizeof g_bytes; i += 97) g_bytes[i] = static_cast<std::uint8_t>(i);
  // Negative lengths go through unchanged, while others are kept below 4096: 5000 becomes 904.
  const std::int32_t dataLength = length < 0 ? length : length % 4096;
  switch (which) {
    case 0:
      OrvanSendFlashCodes(g_handle, device, station, carrier);
      break;
    case 1:
      OrvanWriteToFlash(g_handle, device, station, address, g_bytes, dataLength, Progress, carrier);
      break;
    case 2: {
      // Read one at a time: the order in which a call's arguments are evaluated differs between
      // compilers, and the recorder (gcc) and the fuzz targets (clang) must read alike.
      const std::uint32_t requestStation = p.u8();
      const std::uint32_t options = p.u32();
      OrvanSendProgram(g_handle, device, station, requestStation, g_bytes, dataLength, Progress,
                       options);
      break;
    }
    case 3:
      // Uses the raw 16 bits, not dataLength, so an input length of -1 arrives as 65535, which the
      // buffer still covers.
      OrvanCreateFile(g_handle, station, "FUZZFILE", g_bytes, static_cast<std::uint16_t>(length),
                      carrier);
      break;
    default: {
      std::uint32_t time = 0, fileLength = 0;
      // An odd byte asks without a buffer. A negative length is raised to 0 here, unlike in the
      // writing cases.
      OrvanReadFile(g_handle, station, "FUZZFILE", p.u8() & 1 ? nullptr : g_bytes,
                    dataLength < 0 ? 0 : dataLength, &time, &fileLength, carrier);
      break;
    }
  }
}

void Download(Input& p, OrvanBool carrier) {
  const std::int32_t device = DeviceType(p);
  const std::uint32_t station = p.u8();
  const std::uint32_t rtuByte = p.u8();
  const std::int32_t table = static_cast<std::int8_t>(p.u8());
  const std::uint32_t osVersion = p.u16();
  // Not the asynchronous mode: the download stays on this thread.
  const std::uint32_t mode = p.u8() & ~ORVAN_DB_ASYNC;
  const std::uint32_t since = p.u32();
  // LoadOrvan names this file as the library's time stamp file. Removing it keeps a download from
  // depending on what an earlier input left there.
  std::filesystem::remove(ScratchDir() / "TimeStmp.dat");
  HistoryRecord* records = nullptr;
  std::int32_t count = 0;
  if (OrvanDownloadDB(g_handle, device, station, rtuByte, table, osVersion, mode, since,
                      p.u8() & 1 ? DownloadProgress : nullptr, &records, &count, carrier)) {
    OrvanFree(records);
  }
}

void Request(Input& p, OrvanBool carrier) {
  // The first byte gives a length of 2 to 13: the recorder stores 4 for a six-byte request, and 2
  // + 4 % 12 restores it.
  std::vector<std::uint8_t> request = p.bytes(2 + p.u8() % 12);
  // Appends two zero bytes, which the size passed below includes, so six bytes go out as eight. A
  // Modbus RTU frame has its CRC in that place.
  request.resize(request.size() + 2);
  std::uint8_t answer[260];
  std::uint32_t length = 0;
  OrvanJBusRequest(g_handle, request.data(), static_cast<std::int32_t>(request.size()), answer,
                   &length, carrier);
}

}  // namespace

// Short input is not refused: missing parameters are left out here and read as 0 later.
// WriteServiceCall must keep the same order.
ServiceCall ReadServiceCall(Input& in) {
  ServiceCall call;
  call.service = in.u8();
  call.flags = in.u8();
  call.parameters = in.bytes(kParameterBytes);
  return call;
}

Answer ReadAnswer(Input& in) {
  Answer answer;
  // Length comes before cut in the input, so it is held until cut is read. Once the input has run
  // out, the answer is empty, which the targets treat as silence.
  const std::size_t length = in.u8();
  answer.cut = in.u8();
  answer.body = in.bytes(length);
  return answer;
}

void WriteServiceCall(const ServiceCall& call, std::vector<std::uint8_t>* out) {
  out->push_back(call.service);
  out->push_back(call.flags);
  std::vector<std::uint8_t> parameters = call.parameters;
  // Pads with zeros, or cuts, to the fixed size, because ReadServiceCall takes that many bytes and
  // the first answer must start right after them. The zeros equal what Input returns past its end.
  parameters.resize(kParameterBytes);
  out->insert(out->end(), parameters.begin(), parameters.end());
}

void WriteAnswer(const Answer& answer, std::vector<std::uint8_t>* out) {
  // The length has to fit in one byte, and the body is cut to match: 300 bytes are written as 255
  // and a body of 255, so the next answer still starts where the reader expects it.
  const std::size_t length = answer.body.size() < 255 ? answer.body.size() : 255;
  out->push_back(static_cast<std::uint8_t>(length));
  out->push_back(static_cast<std::uint8_t>(answer.cut < 255 ? answer.cut : 255));
  out->insert(out->end(), answer.body.begin(),
              answer.body.begin() + static_cast<std::ptrdiff_t>(length));
}

void LoadOrvan(const std::string& name) {
  const std::string section = name + "-" + std::to_string(plat::processId());
  void* memory = plat::mapSharedSection(section, sizeof(orvan::OrvanSharedSection));
  // The recorder loads the library again under the same name for each seed, so the section is
  // cleared before ProcessAttach is given it.
  std::memset(memory, 0, sizeof(orvan::OrvanSharedSection));
  // The address of a function in this program identifies the module to attach as.
  orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&LoadOrvan)), section);
  OrvanSetDiagnosticFilename((ScratchDir() / "OrvanErr.txt").string().c_str());
  OrvanSetDiagnosticMode(0);
  OrvanSetTimeStampFilename((ScratchDir() / "TimeStmp.dat").string().c_str());
}

void CallService(std::uint8_t service, Input& p, ComHandle handle, OrvanBool carrier) {
  g_handle = handle;
  // Bytes beyond the last service wrap round. The seeds store these numbers, so renumbering a case
  // changes what they run. Each helper gets the number less its group's first: 26 reaches Flash as
  // 2.
  switch (service % kServiceCount) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      Variables(service % kServiceCount, p, carrier);
      break;
    case 8:
    case 9:
      Alerts(service % kServiceCount - 8, p, carrier);
      break;
    case 10:
    case 11:
      Identity(service % kServiceCount - 10, p, carrier);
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
      Loader(service % kServiceCount - 12, p, carrier);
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
      Flash(service % kServiceCount - 24, p, carrier);
      break;
    case 29:
    case 30:
    case 31:
      // Three numbers lead to the same download; the parameters alone make the difference.
      Download(p, carrier);
      break;
    default:
      Request(p, carrier);
      break;
  }
}

void CallService(const ServiceCall& call, ComHandle handle, OrvanBool carrier) {
  // The parameters form a stream of their own, so a service that reads past them gets zeros and
  // does not use up the answers. Input only points into the call, which must outlive it.
  Input p(call.parameters.data(), call.parameters.size());
  CallService(call.service, p, handle, carrier);
}

}  // namespace fuzz
