// The command-line front end of the tool (the platforms without the dialog).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace protdir {

// Exit statuses of the command-line program.
enum CliExit : int {
  kExitUpdated = 0,    // the ZELK record was written
  kExitRefused = 1,    // "Cannot update Protdir.dbf!": the file is not one the tool can change
  kExitUsage = 2,      // bad command line, or the INI file given with --ini cannot be read
  kExitNoProtdir = 3,  // no Protdir.dbf to update (not configured, missing, or wrongly named)
  kExitFileError = 4,  // Protdir.dbf could not be opened, read or written
};

// Runs the program with its arguments (without the program name). Texts for the user go to out
// (the success text, --help) and err (everything else).
int runProtdirCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace protdir
