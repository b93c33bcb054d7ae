// A stand-in for the five RTU library functions the bridge calls: it records every call and
// answers as the test scripts it. Arrays are handed out with exactly the asked number of records,
// so a read past them is caught under AddressSanitizer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvan.h"

namespace fake_orvan {

struct Script {
  OrvanBool setResult = 1;
  OrvanBool downloadResult = 1;
  OrvanBool alertsResult = 1;
  OrvanBool writeResult = 1;
  std::vector<HistoryRecord> records;
  std::vector<AlertRecord> alerts;
};

struct DownloadCall {
  ComHandle handle;
  std::int32_t deviceType;
  std::uint32_t station, rtuByte;
  std::int32_t firstTable;
  std::uint32_t osVersion, mode, since;
  bool callback;
  OrvanBool checkCarrier;
};

struct AlertsCall {
  ComHandle handle;
  std::int32_t deviceType;
  std::uint8_t station;
  std::int32_t first, last;
  OrvanBool checkCarrier;
};

struct WriteCall {
  ComHandle handle;
  std::uint32_t station;
  std::int32_t kind;
  std::uint32_t address;
  std::int32_t count;
  std::vector<std::int32_t> values;
  OrvanBool checkCarrier;
};

struct Log {
  std::vector<std::string> calls;  // function names in call order
  std::vector<AlternateCommApiSet> sets;
  std::vector<DownloadCall> downloads;
  std::vector<AlertsCall> alertReads;
  std::vector<WriteCall> writes;
  int arraysOut = 0;     // arrays handed out and not yet freed
  int unknownFrees = 0;  // OrvanFree of a pointer that was not handed out
};

Script& script();
Log& log();
void reset();

}  // namespace fake_orvan
