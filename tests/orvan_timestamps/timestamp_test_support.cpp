// Timestamp file images built byte by byte for the tests.
#include "timestamp_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "history/timestamp_file.h"
#include "orvan.h"
#include "platform/files.h"

namespace orvan_test {
namespace {

// Builds timestamp files as byte strings and gives each test its own place to keep them. FileImage
// turns header, keys and values into bytes that WriteFileBytes can store, and Read fetches values
// back through the library. SetUp points the library at path_ and TMP at tmp_, which
// TemporaryFiles later lists; TearDown restores TMP.
void AppendLittleEndian(std::string* out, std::uint32_t value, int bytes) {
  // Lowest byte first: 0x0302 with bytes = 2 becomes 02 03.
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

std::string FileImage(const std::array<std::uint32_t, 5>& words,
                      const std::vector<std::uint16_t>& keyTable,
                      const std::vector<std::uint32_t>& values) {
  std::string bytes;
  for (std::uint32_t word : words) AppendLittleEndian(&bytes, word, 4);
  // Five words take 20 bytes; 48 more bring the header to 68, where the key table starts.
  bytes.append(48, '\0');
  for (std::uint16_t key : keyTable) AppendLittleEndian(&bytes, key, 2);
  for (std::uint32_t value : values) AppendLittleEndian(&bytes, value, 4);
  return bytes;
}

std::vector<std::uint16_t> KeyTable(std::size_t capacity, const std::vector<std::uint16_t>& keys) {
  std::vector<std::uint16_t> table(keys);
  // Free entries become 0, which is also the key of station 0 with rtuByte 0. A list longer than
  // capacity is cut.
  table.resize(capacity, 0);
  return table;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps Windows from turning a 0x0A byte into two.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

ReadResult Read(std::uint32_t station, std::uint32_t rtuByte, std::int32_t first, std::int32_t n,
                std::uint32_t preset) {
  ReadResult result;
  // n must not be negative: the cast would make it a huge size.
  result.values.assign(static_cast<std::size_t>(n), preset);
  result.ok = orvan::ReadTimestamps(station, rtuByte, first, n, result.values.data(),
                                    &result.filled) == orvan::kOk;
  return result;
}

void TimestampTest::SetUp() {
  OrvanTest::SetUp();
  path_ = ScratchFile("TimeStmp.dat");
  ASSERT_EQ(OrvanSetTimeStampFilenameA(path_.c_str()), 1);
  tmp_ = ScratchDirectory() + plat::pathSeparator() + "tmp";
  std::error_code ignored;
  std::filesystem::remove_all(tmp_, ignored);
  std::filesystem::create_directories(tmp_);
  // Has to come before TMP is overwritten, or TearDown has nothing to restore.
  hadTmp_ = plat::environmentVariable("TMP", &oldTmp_);
  SetEnvironment("TMP", tmp_);
  ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
  // Drops what set-up itself logged, so that LogLinesContaining counts only the test's lines.
  ui_.clear();
}

void TimestampTest::TearDown() {
  SetEnvironment("TMP", hadTmp_ ? oldTmp_ : std::string());
  OrvanTest::TearDown();
}

int TimestampTest::LogLinesContaining(const std::string& text) {
  int count = 0;
  for (const std::string& line : ui_.debugLines()) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

std::vector<std::string> TimestampTest::TemporaryFiles() {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error_code form a missing directory gives an empty list, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(tmp_, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace orvan_test
