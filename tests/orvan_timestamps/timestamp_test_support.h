// Helpers of the timestamp-file tests: a fixture whose file lives in the scratch directory, file
// images built from header words, keys and values, and reads of resume times.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orvan_test_support.h"

namespace orvan_test {

// A timestamp file's bytes: the first five header words (the rest 0), the key table (every entry
// of its capacity) and the values, all little-endian.
std::string FileImage(const std::array<std::uint32_t, 5>& words,
                      const std::vector<std::uint16_t>& keyTable,
                      const std::vector<std::uint32_t>& values);
// The key table of a file with capacity entries whose first entries are keys.
std::vector<std::uint16_t> KeyTable(std::size_t capacity, const std::vector<std::uint16_t>& keys);
void WriteFileBytes(const std::string& path, const std::string& bytes);
void SetEnvironment(const char* name, const std::string& value);

struct ReadResult {
  bool ok = false;
  std::int32_t filled = -1;
  std::vector<std::uint32_t> values;
};
// ReadTimestamps into an array of n values preset to `preset`.
ReadResult Read(std::uint32_t station, std::uint32_t rtuByte, std::int32_t first, std::int32_t n,
                std::uint32_t preset = 0);

// Library loaded, the timestamp file set to a fresh scratch path, TMP set to an empty scratch
// directory of its own, diagnostic mode 1 (errors logged).
class TimestampTest : public OrvanTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The debugger-output lines that contain text.
  int LogLinesContaining(const std::string& text);
  // The names in the TMP directory.
  std::vector<std::string> TemporaryFiles();

  std::string path_;
  std::string tmp_;

 private:
  bool hadTmp_ = false;
  std::string oldTmp_;
};

}  // namespace orvan_test
