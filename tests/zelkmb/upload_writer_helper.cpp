// A second process for the upload kill test: writes the alarm upload file of a directory again
// and again (its own content each time: "round N" lines) until it is killed.
#include <cstdio>
#include <string>

#include "upload_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: zelkmb_upload_writer_helper DIRECTORY\n"
                 "Writes DIRECTORY/Zelk_Alarm.txt through the bridge's upload writing, again and\n"
                 "again, until it is killed (for the kill test of zelkmb_tests).\n"
                 "example: zelkmb_upload_writer_helper /tmp/uploads\n");
    return 2;
  }
  const std::string directory = argv[1];
  std::string path;
  if (!zelkmb::UploadPath(directory, "Zelk_Alarm.txt", &path)) return 1;
  for (unsigned round = 0;; ++round) {
    std::string content;
    for (int line = 0; line < 4000; ++line) content += "round " + std::to_string(round) + "\r\n";
    if (!zelkmb::WriteUploadFile(directory, path, content)) return 1;
  }
}
