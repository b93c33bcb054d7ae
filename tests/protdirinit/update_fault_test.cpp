// The registration update failing at any file operation (write, flush, close, rename): the
// protocol directory is changed only once Protdirold.dbf holds it in full, and the way back a
// user takes (copy the backup back after a write error, then run again) gives the updated file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "dbf_fixture.h"
#include "main_form.h"
#include "platform/testing/file_fault_countdown.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/ui.h"
#include "protdir_texts.h"

namespace protdir_test {
namespace {

using protdir::UpdateOutcome;

constexpr std::uint32_t kGuard = 10000;  // bound of the countdown's n

struct UpdateCase {
  const char* name;
  std::vector<Row> rows;
};

void PrintTo(const UpdateCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<Row> rowsWithZelk() {
  std::vector<Row> rows = rowsAB();
  rows.push_back({"ZELK", "OLD", "1", "2", "3"});
  return rows;
}

class UpdateFaultTest : public ::testing::TestWithParam<UpdateCase> {
 protected:
  void SetUp() override { plat::setUiSink(&ui); }
  void TearDown() override { plat::setUiSink(nullptr); }

  // Button1Click on the typed path of Protdir.dbf.
  UpdateOutcome update(const std::string& protdir) {
    protdir::TXInifile ini(windows.path(), protdir::platformPathStyle());
    ini.SetIniFilename(protdir::kIniFileName);
    protdir::TProtdirInitForm form(std::move(ini));
    form.Edit1Text = protdir;
    return form.Button1Click();
  }

  plat::RecordingUiSink ui;
  ScratchDir windows;
};

TEST_P(UpdateFaultTest, TheFileChangesOnlyOnceItsBackupIsWhole) {
  const Bytes before = dbfFile(GetParam().rows);
  Bytes after;
  {
    ScratchDir bin;
    writeFile(bin.file("Protdir.dbf"), before);
    ASSERT_EQ(update(bin.file("Protdir.dbf")), UpdateOutcome::kUpdated);
    after = readFile(bin.file("Protdir.dbf"));
    ASSERT_NE(after, before);
  }
  std::uint32_t n = 1;
  for (; n <= kGuard; ++n) {
    ScratchDir bin;
    const std::string protdir = bin.file("Protdir.dbf");
    const std::string backup = bin.file(protdir::kBackupFileName);
    writeFile(protdir, before);
    writeText(backup, "an older backup");
    ui.clear();
    UpdateOutcome outcome;
    bool fired = false;
    {
      plat::FileFaultCountdown countdown(n);
      outcome = update(protdir);
      fired = countdown.fired();
    }
    if (outcome == UpdateOutcome::kUpdated) {
      // Only a failed close after the flush goes unseen, and the file is then whole.
      EXPECT_EQ(readFile(protdir), after) << "n " << n;
      EXPECT_EQ(readFile(backup), before) << "n " << n;
      if (!fired) break;
      continue;
    }
    ASSERT_EQ(outcome, UpdateOutcome::kFailed) << "n " << n;
    const auto boxes = ui.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = boxes[0].text;
    if (text.rfind("Cannot write the backup copy ", 0) == 0) {
      EXPECT_EQ(readFile(protdir), before) << "n " << n << ": changed without a whole backup";
    } else {
      EXPECT_EQ(text.rfind("Write error on ", 0), 0u) << "n " << n << ": " << text;
      EXPECT_EQ(readFile(backup), before) << "n " << n << ": the backup is not whole";
      writeFile(protdir, readFile(backup));  // what the user guide says to do
    }
    EXPECT_EQ(update(protdir), UpdateOutcome::kUpdated) << "n " << n;
    EXPECT_EQ(readFile(protdir), after) << "n " << n;
  }
  EXPECT_LE(n, kGuard) << "the update never completed";
  EXPECT_GT(n, 1u);
  std::printf("[ figures  ] %s: %u counted operations\n", GetParam().name, n - 1);
}

INSTANTIATE_TEST_SUITE_P(Updates, UpdateFaultTest,
                         ::testing::Values(UpdateCase{"Append", rowsAB()},
                                           UpdateCase{"Rewrite", rowsWithZelk()}),
                         [](const ::testing::TestParamInfo<UpdateCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace protdir_test
