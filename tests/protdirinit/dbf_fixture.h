// Protocol directory files for the tests: real dBase III tables with the five character fields
// TAG (16), FILE (16), BITBLOCK (10), MAXLENGTH (10) and OPTIONS (12), and a scratch directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace protdir_test {

using Bytes = std::vector<std::uint8_t>;

// One record: the deletion flag and the five field values (each padded with blanks, or cut, to
// its field size).
struct Row {
  std::string tag, file, bitblock, maxlength, options;
  char flag = ' ';
};

// 64 bytes of field data of a row.
std::string fieldData(const Row& row);
// Header, records and the end mark (when endMark is set). The record count in the header is
// rows.size().
Bytes dbfFile(const std::vector<Row>& rows, bool endMark = true);
// A table of 65535 records (the most bytes 4-5 can count): "X" records and then last.
Bytes fullTable(const Row& last);
// The usual rows A and B.
std::vector<Row> rowsAB();

// A new empty directory (removed with its files by the destructor).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // path() joined with a file name.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);
bool exists(const std::string& path);

}  // namespace protdir_test
