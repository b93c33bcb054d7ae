// The command-line front end: arguments, texts and exit statuses.
#include <gtest/gtest.h>

#include <sstream>

#include "dbf_fixture.h"
#include "protdirinit_cli.h"

namespace protdir_test {
namespace {

// Calls the command-line entry point in-process with string streams in place of the console, so
// that a test can check exit status, output and error text together. Each test builds its files in
// a scratch directory, passes arguments to run() and inspects the returned CliRun, and often the
// files afterwards. Successful runs are compared with one complete expected text. The failure
// table pairs arguments with a status and a fragment of the error message.
struct CliRun {
  int status;
  std::string out, err;
};

CliRun run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = protdir::runProtdirCli(args, out, err);
  return {status, out.str(), err.str()};
}

// Compared as a whole with the output, so a changed blank or line break fails the tests that use
// it.
const char kSuccessText[] =
    "Protdir.dbf succesfully updated !\n\nTAG                   = ZELK\nFILE                   = "
    "ZELK\nBITBLOCK         = 400\nMAXLENGTH    = 2000\nOPTIONS          = 0x37f\n";

class CliTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Must stay declared after dir, because members are initialized in declaration order and this
  // initializer calls dir.file(). The name does not disturb protdir:: in the tests, since lookup
  // before :: skips variables.
  std::string protdir = dir.file("Protdir.dbf");
};

TEST_F(CliTest, HelpDocumentsOptionsAndExitStatus) {
  const CliRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--ini FILE"), std::string::npos);
  EXPECT_NE(r.out.find("Exit status"), std::string::npos);
  EXPECT_NE(r.out.find("Examples:"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, VersionAndUnknownOptions) {
  const CliRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test
  // that leaves the rest of the version open.
  EXPECT_EQ(version.out.rfind("protdirinit 1.", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
  // One letter longer than a valid option, so matching options by prefix would wrongly accept it.
  const CliRun unknown = run({"--versions"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown option '--versions'"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.out, "");
}

TEST_F(CliTest, UpdatesTheGivenFile) {
  writeFile(protdir, dbfFile(rowsAB()));
  const CliRun r = run({protdir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kSuccessText);
  EXPECT_EQ(r.err, "");
  // Byte 4 is the low byte of the record count: the two rows of rowsAB() plus the added one give
  // 3.
  EXPECT_EQ(readFile(protdir)[4], 3);
  EXPECT_TRUE(exists(dir.file("Protdirold.dbf")));
}

TEST_F(CliTest, RefusesABadFile) {
  Bytes bad = dbfFile(rowsAB());
  // Byte 10 is the low byte of the record length, so the header now claims 66 instead of 65.
  bad[10] = 66;
  writeFile(protdir, bad);
  const CliRun r = run({protdir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot update Protdir.dbf!\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(protdir), bad);
}

TEST_F(CliTest, FindsTheFileThroughAnIniFile) {
  writeFile(protdir, dbfFile(rowsAB()));
  writeText(dir.file("my.ini"), "[CTEDIT]\r\nBIN=" + dir.path() + "\r\n");
  for (const auto& args : {std::vector<std::string>{"--ini", dir.file("my.ini")},
                           std::vector<std::string>{"--ini=" + dir.file("my.ini")}}) {
    // Restores the two-row table on each pass, since the update of the pass before has changed it.
    writeFile(protdir, dbfFile(rowsAB()));
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kSuccessText);
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the scratch directory
  int status;
  std::string errPart;
};

// Takes the scratch directory from CliTest and adds only WithParamInterface, because TestWithParam
// would bring in ::testing::Test a second time.
class CliFailureTest : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailureTest, ExplainsAndExitsWithItsStatus) {
  writeFile(dir.file("Other.dbf"), dbfFile(rowsAB()));
  writeText(dir.file("empty.ini"), "[CTEDIT]\n");
  // The directory "sub" is not created, so the BIN entry is present but leads to no table.
  writeText(dir.file("nofile.ini"), "[CTEDIT]\nBIN=" + dir.file("sub") + "\n");
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args)
    args.push_back(a[0] == '@' ? dir.file(a.substr(1)) : a);

  const CliRun r = run(args);

  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_NE(r.err.find(GetParam().errPart), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // A valid table under the wrong name must survive each failing run byte for byte.
  EXPECT_EQ(readFile(dir.file("Other.dbf")), dbfFile(rowsAB()));
}

// Status 2 goes with bad arguments, including an INI file that does not exist, and 3 with a table
// that cannot be located. Status 1, for a table that is refused, is covered by RefusesABadFile.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailureTest,
    ::testing::Values(FailureCase{"UnknownOption", {"--bogus"}, 2, "unknown option '--bogus'"},
                      FailureCase{"IniWithoutName", {"--ini"}, 2, "--ini needs a file name"},
                      FailureCase{"TwoFiles", {"a", "b"}, 2, "only one"},
                      FailureCase{"MissingIni", {"--ini", "@none.ini"}, 2, "no such INI file"},
                      FailureCase{"WrongName", {"@Other.dbf"}, 3, "must be named Protdir.dbf"},
                      FailureCase{"MissingFile", {"@Protdir.dbf"}, 3, "no such file"},
                      FailureCase{"NoBinEntry", {"--ini", "@empty.ini"}, 3, "no BIN entry"},
                      FailureCase{
                          "BinWithoutProtdir", {"--ini", "@nofile.ini"}, 3, "does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace protdir_test
