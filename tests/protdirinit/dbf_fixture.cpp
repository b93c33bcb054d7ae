// dBASE file images built field by field for the registration tests.
#include "dbf_fixture.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/files.h"

namespace protdir_test {
namespace {

// Builds dBase III tables in memory and supplies the scratch directory and file helpers the tests
// share. dbfFile() writes the header, one descriptor per entry of kFields, and then the records,
// whose data comes from fieldData(). fullTable() reuses dbfFile() for its header and for single
// records that it cuts off the end. The read and write helpers throw on failure, so a broken setup
// is not mistaken for a test result.
struct Field {
  const char* name;
  std::uint8_t size;
};
// The sizes add up to 64, which with the deletion flag makes the record length of 65. fieldData()
// repeats these sizes and their order, so both must change together.
constexpr Field kFields[] = {
    {"TAG", 16}, {"FILE", 16}, {"BITBLOCK", 10}, {"MAXLENGTH", 10}, {"OPTIONS", 12}};

std::string padded(const std::string& value, std::size_t size) {
  std::string out = value.substr(0, size);
  out.resize(size, ' ');
  return out;
}

// Stores the low byte first, as dBase does: 193 becomes C1 00. Bits above the sixteenth are
// dropped.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

std::string fieldData(const Row& row) {
  return padded(row.tag, 16) + padded(row.file, 16) + padded(row.bitblock, 10) +
         padded(row.maxlength, 10) + padded(row.options, 12);
}

Bytes dbfFile(const std::vector<Row>& rows, bool endMark) {
  Bytes b(32, 0);
  b[0] = 0x03;  // dBase III without memo
  b[1] = 99;    // last update 1999-05-10
  b[2] = 5;
  b[3] = 10;
  put16(b, 4, static_cast<std::uint32_t>(rows.size()));
  // Header length: 32 bytes of file header, 5 descriptors of 32 bytes and the 0x0D terminator give
  // 193.
  put16(b, 8, 193);
  put16(b, 10, 65);
  // Offset 0 of a record is the deletion flag, so the fields start at 1, 17, 33, 43 and 53.
  std::uint32_t address = 1;
  for (const Field& f : kFields) {
    Bytes d(32, 0);
    // A name may have at most 10 characters, since byte 11 holds the type; the zero-filled
    // descriptor supplies the terminator.
    for (std::size_t i = 0; f.name[i] != '\0'; ++i) d[i] = static_cast<std::uint8_t>(f.name[i]);
    d[11] = 'C';
    put16(d, 12, address);  // field offset within the record (as some writers fill it)
    d[16] = f.size;
    address += f.size;
    b.insert(b.end(), d.begin(), d.end());
  }
  b.push_back(0x0D);
  for (const Row& r : rows) {
    b.push_back(static_cast<std::uint8_t>(r.flag));
    const std::string data = fieldData(r);
    b.insert(b.end(), data.begin(), data.end());
  }
  if (endMark) b.push_back(0x1A);
  return b;
}

Bytes fullTable(const Row& last) {
  constexpr std::uint32_t kRows = 65535;
  Bytes b = dbfFile({}, false);
  put16(b, 4, kRows);
  // Built without the end mark so that the last 65 bytes are exactly the record; with the mark,
  // the slice below would be shifted by one byte.
  const Bytes filler = dbfFile({Row{"X", "X", "", "", ""}}, false);
  b.reserve(b.size() + kRows * 65 + 1);
  // Runs 65534 times, which leaves the final place for the record built from last.
  for (std::uint32_t i = 0; i + 1 < kRows; ++i) b.insert(b.end(), filler.end() - 65, filler.end());
  const Bytes lastRecord = dbfFile({last}, false);
  b.insert(b.end(), lastRecord.end() - 65, lastRecord.end());
  b.push_back(0x1A);
  return b;
}

std::vector<Row> rowsAB() {
  return {{"MODNET", "MODNET", "400", "2000", "0x0"}, {"ABCIP", "ABCIP", "16", "100", ""}};
}

ScratchDir::ScratchDir() {
  static std::atomic<int> serial{0};
  namespace fs = std::filesystem;
  const fs::path base =
      fs::temp_directory_path() /
      ("protdirinit-test-" + std::to_string(plat::processId()) + "-" + std::to_string(serial++));
  // Clears what an earlier process with the same id may have left, so that the directory starts
  // out empty.
  fs::remove_all(base);
  fs::create_directories(base);
  path_ = base.string();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which matters because an
  // exception leaving a destructor ends the program.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string& name) const {
  return (std::filesystem::path(path_) / name).string();
}

Bytes readFile(const std::string& path) {
  // Opening at the end lets tellg() give the file size, hence the seek back to 0 before reading.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeText(const std::string& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

std::string readText(const std::string& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

}  // namespace protdir_test
