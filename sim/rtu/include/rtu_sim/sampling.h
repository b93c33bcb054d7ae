// Sampling tables of a simulated RTU: rings in the station's memory banks into which the RTU
// records one variable at a fixed period, and their control blocks, answered by function 0x18
// (request: the table number less 3, then 0x00). Memory reads (function 0x63) of a table's area
// are counted, so that a table can be told to go on recording while a download runs.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "rtu_sim/logon_state.h"
#include "rtu_sim/model.h"

namespace rtusim {

// Periods in seconds of the period codes of device type 0 from version 5000 on (codes 0..19).
extern const std::uint32_t kSimSamplePeriodCodes[20];

// One sampling table. Banks are the library's bank numbers (a memory read carries bank + 4).
// The ring: bytes bottom..top-1 of bank `bankOrg`; with `bankExt`, bytes bottom..bankEnd-1 of
// bank `bankOrg` then 0..top-1 of bank `bankOrg` + 1.
struct SamplingTable {
  // Layout of the control block answer: device type 0 (by `osVersion`: below 5000, from 5000,
  // from 5130 with the bank fields, from 5300 with BankEnd) or 257.
  int deviceType = 0;
  std::uint32_t osVersion = kDefaultOsVersion;

  std::uint8_t bankOrg = 0;
  bool bankExt = false;
  std::uint16_t bankEnd = 0;  // as answered; 0: the default (0x8000, or OSBas for bank 0)
  std::uint16_t bottom = 0;
  std::uint16_t top = 0;
  std::uint16_t pointeur = 0;
  bool bouclage = false;
  bool bankEc = false;

  int format = 1;      // device type 0: 0..3; device type 257: the raw byte answered
  int type = 0;        // device type 0: 0..3; device type 257: the raw byte answered
  int sizeRecord = 0;  // 0: the format's width (1, 2, 2, 4); device type 257 answers it raw
  std::uint16_t address = 0;
  std::uint32_t period = 60;                  // seconds
  std::uint32_t lastSampleTime = 1704067200;  // calendar time of the newest sample

  // Forced data bytes of the control block answer (index into the data, after the byte count)
  // and a forced data length (-1: the layout's), for malformed control blocks.
  std::map<int, std::uint8_t> forcedBytes;
  int answerLength = -1;

  // Recording during a download: after the recordAfterRead-th memory read that touches the
  // table's area, recordCount more samples are recorded (once). 0: off.
  int recordAfterRead = 0;
  int recordCount = 0;
  int areaReads = 0;            // memory reads of the area counted so far
  std::uint32_t nextValue = 0;  // value of the next generated sample
};

struct SamplingTables {
  std::map<std::uint8_t, SamplingTable> tables;  // by the RTU's table number (library table - 3)
};

// Bytes per sample: sizeRecord, or the format's width when it is 0.
int samplingRecordSize(const SamplingTable& table);
// The usable end of bank bankOrg of an extended table: bankEnd, else 0x8000 (bankOrg not 0) or
// the OSBas word of the station's bank 0.
std::uint32_t samplingBankEnd(Station& station, const SamplingTable& table);
// The data bytes of the control block answer.
std::vector<std::uint8_t> samplingControlBlock(const SamplingTable& table);
// The period bytes (D[27], D[28]) of device type 0 below version 5000 for `seconds`: hours,
// minutes or seconds; false when the period has no such form.
bool samplingPeriodBytes(std::uint32_t seconds, std::uint8_t* value, std::uint8_t* unit);
// The period code (D[27]) of device type 0 from version 5000 on; false when no code has it.
bool samplingPeriodCode(std::uint32_t seconds, std::uint8_t* code);

// Sets a table (creating the banks of its ring).
void putSamplingTable(Station& station, std::uint8_t number, const SamplingTable& table);
// Records samples as the RTU does: each at `pointeur` (high byte first on device type 0, low
// byte first on 257), the pointer moving on around the ring (Bouclage, BankEc) and the last
// sample time moving on by the period. No effect on a table whose ring cannot hold a sample.
void recordSamples(Station& station, std::uint8_t number, const std::vector<std::uint32_t>& values);
// Records n samples with the values nextValue, nextValue + step, ...
void recordGeneratedSamples(Station& station, std::uint8_t number, int n, std::uint32_t step = 1);
// After the afterRead-th memory read of the table's area from now on, count more samples are
// recorded (generated values).
void recordDuringDownload(Station& station, std::uint8_t number, int afterRead, int count);
// Puts the OSBas word (little-endian) at 0xFFFC of bank 0.
void setOsBas(Station& station, std::uint16_t value);

}  // namespace rtusim
