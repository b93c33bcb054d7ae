// The dialog's state and its three handlers, driven as a front end would.
#include "main_form.h"

#include <gtest/gtest.h>

#include "dbf_fixture.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/ui.h"
#include "protdir_texts.h"
#include "zelk_record.h"

namespace protdir_test {
namespace {

using protdir::BrowseOutcome;
using protdir::OpenDialogState;
using protdir::PathStyle;
using protdir::TProtdirInitForm;
using protdir::TXInifile;
using protdir::UpdateOutcome;

// Drives TProtdirInitForm without a window: the tests call its handlers directly, read its public
// state and let a recording sink collect message boxes and beeps. formWithIni() prepares the
// configuration file and the form, and FormCreate then derives the table's path from the BIN
// entry. SpeedButton1Click can replace that path through a callback that plays the file dialog.
// Button1Click takes the path from Edit1Text, makes the backup and updates the table. Two scratch
// directories keep the configuration apart from the tables.
class Unit1Test : public ::testing::Test {
 protected:
  void SetUp() override { plat::setUiSink(&ui); }
  // The sink is a member of the fixture, so it must be unregistered before the fixture is
  // destroyed, or the platform layer would keep a dangling pointer.
  void TearDown() override { plat::setUiSink(nullptr); }

  // A form whose configuration file is windows/citect.ini with the given text (none if empty).
  TProtdirInitForm formWithIni(const std::string& iniText,
                               PathStyle style = protdir::platformPathStyle()) {
    // With an empty text no file is written, which gives the form a configuration file that does
    // not exist.
    if (!iniText.empty()) writeText(windows.file(protdir::kIniFileName), iniText);
    TXInifile ini(windows.path(), style);
    ini.SetIniFilename(protdir::kIniFileName);
    return TProtdirInitForm(std::move(ini));
  }

  std::string binEntry() { return "[CTEDIT]\r\nBIN=" + bin.path() + "\r\n"; }

  plat::RecordingUiSink ui;
  ScratchDir windows;
  ScratchDir bin;
  // Only a path; a test that needs the table writes it itself. It must stay declared after bin,
  // whose file() it calls.
  std::string protdir = bin.file("Protdir.dbf");
};

// FormCreate is not called here, so the test does not read the configuration of the machine it
// runs on.
TEST_F(Unit1Test, TheDefaultFormReadsTheHostConfigurationFile) {
  const TProtdirInitForm form;
  EXPECT_EQ(form.XInifile1.IniFilename(), "citect.ini");
}

TEST_F(Unit1Test, FormCreateFindsProtdirThroughTheBinEntry) {
  writeFile(protdir, dbfFile(rowsAB()));
  TProtdirInitForm form = formWithIni(binEntry());

  form.FormCreate();

  // The expected directory goes through the same normalisation as the BIN entry, because the raw
  // scratch path has no closing separator.
  const std::string dir = protdir::normaliseDirectory(bin.path(), protdir::platformPathStyle());
  EXPECT_EQ(form.CteditDirectory(), dir);
  EXPECT_EQ(form.ProtdirPath(), dir + "Protdir.dbf");
  EXPECT_EQ(form.Edit1Text, form.ProtdirPath());
  EXPECT_EQ(form.OpenDialog1.InitialDir, dir);
  EXPECT_TRUE(form.Button1Enabled);
}

TEST_F(Unit1Test, FormCreateWithoutBinEntryDisablesUpdate) {
  // The first text means no file at all. The second has a BIN entry only in section X, which must
  // not be taken for the one in CTEDIT.
  for (const std::string& ini :
       {std::string(), std::string("[CTEDIT]\nOther=1\n[X]\nBIN=c:\\\n")}) {
    TProtdirInitForm form = formWithIni(ini);
    form.FormCreate();
    EXPECT_EQ(form.CteditDirectory(), "");
    EXPECT_EQ(form.ProtdirPath(), "");
    EXPECT_EQ(form.Edit1Text, "");
    EXPECT_FALSE(form.Button1Enabled);
  }
}

TEST_F(Unit1Test, FormCreateNormalisesAWindowsBinEntry) {
  // The style is fixed to Windows so that the result is the same on each platform. Only the
  // directory is lowered; "Protdir.dbf" is appended afterwards and keeps its capital.
  TProtdirInitForm form = formWithIni("[CTEDIT]\r\nBIN=C:\\Scada\\Bin\r\n", PathStyle::Windows);

  form.FormCreate();

  EXPECT_EQ(form.CteditDirectory(), "c:\\scada\\bin\\");
  EXPECT_EQ(form.ProtdirPath(), "c:\\scada\\bin\\Protdir.dbf");
  // No such file here: the path stays set, but the box stays empty and Update disabled.
  EXPECT_EQ(form.Edit1Text, "");
  EXPECT_EQ(form.OpenDialog1.InitialDir, "");
  EXPECT_FALSE(form.Button1Enabled);
}

TEST_F(Unit1Test, BrowseShowsTheDialogWithProtdirAsFileName) {
  TProtdirInitForm form = formWithIni("");
  form.FormCreate();
  // A leftover name from an earlier choice, which the handler must replace before it shows the
  // dialog.
  form.OpenDialog1.FileName = "other.dbf";
  OpenDialogState shown;

  // The callback stands in for the dialog: it receives the state to show and returns the chosen
  // path, or nullopt for Cancel.
  const auto outcome = form.SpeedButton1Click([&](const OpenDialogState& s) {
    shown = s;
    return std::nullopt;
  });

  EXPECT_EQ(outcome, BrowseOutcome::kCancelled);
  EXPECT_EQ(shown.FileName, "Protdir.dbf");
  EXPECT_FALSE(form.Button1Enabled);
  EXPECT_EQ(ui.beeps(), 0);
}

TEST_F(Unit1Test, BrowseTakesAnExistingProtdirInAnyCase) {
  const std::string upper = bin.file("PROTDIR.DBF");
  writeFile(upper, dbfFile(rowsAB()));
  TProtdirInitForm form = formWithIni("");
  form.FormCreate();

  // The name is compared without regard to case, yet the path is kept exactly as chosen, so that
  // it still opens on a case-sensitive file system.
  EXPECT_EQ(form.SpeedButton1Click([&](const OpenDialogState&) { return upper; }),
            BrowseOutcome::kChosen);
  EXPECT_EQ(form.ProtdirPath(), upper);
  EXPECT_EQ(form.Edit1Text, upper);
  EXPECT_TRUE(form.Button1Enabled);
}

TEST_F(Unit1Test, BrowseRefusesAnotherNameWithABeep) {
  writeFile(protdir, dbfFile(rowsAB()));
  writeFile(bin.file("Other.dbf"), dbfFile(rowsAB()));
  TProtdirInitForm form = formWithIni(binEntry());
  form.FormCreate();
  // Without this the later check that the button keeps its state would prove nothing.
  ASSERT_TRUE(form.Button1Enabled);

  EXPECT_EQ(form.SpeedButton1Click([&](const OpenDialogState&) { return bin.file("Other.dbf"); }),
            BrowseOutcome::kWrongName);

  EXPECT_EQ(ui.beeps(), 1);
  EXPECT_EQ(form.Edit1Text, "");
  EXPECT_EQ(form.ProtdirPath(), "");
  EXPECT_TRUE(form.Button1Enabled);  // keeps its state
  // The button is still enabled, but the refused choice has cleared the path, so a click finds no
  // file and must change nothing and show no box.
  EXPECT_EQ(form.Button1Click(), UpdateOutcome::kNothingToDo);
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(Unit1Test, BrowseIgnoresAMissingFile) {
  TProtdirInitForm form = formWithIni("");
  form.FormCreate();
  // The name is right but the table was never written, so the choice is dropped and, unlike a
  // wrong name, has its own outcome.
  EXPECT_EQ(form.SpeedButton1Click([&](const OpenDialogState&) { return protdir; }),
            BrowseOutcome::kMissing);
  EXPECT_FALSE(form.Button1Enabled);
  EXPECT_EQ(form.Edit1Text, "");
}

TEST_F(Unit1Test, UpdateWritesBackupAndRecordThenReportsAndCloses) {
  const Bytes before = dbfFile(rowsAB());
  writeFile(protdir, before);
  TProtdirInitForm form = formWithIni(binEntry());
  form.FormCreate();

  EXPECT_EQ(form.Button1Click(), UpdateOutcome::kUpdated);

  // The backup holds the bytes from before the update, so the copy has to come first.
  EXPECT_EQ(readFile(bin.file("Protdirold.dbf")), before);
  const Bytes after = readFile(protdir);
  // One appended record adds 65 bytes, and the count in byte 4 goes from 2 to 3.
  EXPECT_EQ(after.size(), before.size() + 65);
  EXPECT_EQ(after[4], 3);
  const auto boxes = ui.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The lines of the box are separated by \n\r, in that order, while the command line prints the
  // same facts with \n.
  EXPECT_EQ(
      boxes[0].text,
      "Protdir.dbf succesfully updated !\n\r\n\rTAG                   = ZELK\n\rFILE          "
      "         = ZELK\n\rBITBLOCK         = 400\n\rMAXLENGTH    = 2000\n\rOPTIONS          = "
      "0x37f");
  EXPECT_EQ(boxes[0].style, plat::kMbOk | plat::kMbIconAsterisk);
  EXPECT_TRUE(form.CloseRequested);
}

TEST_F(Unit1Test, RecordLength66IsRefusedAfterTheBackup) {
  Bytes before = dbfFile(rowsAB());
  // The low byte of the record length changes from 65 to 66, which makes the update refuse the
  // table.
  before[10] = 66;
  writeFile(protdir, before);
  writeText(bin.file("Protdirold.dbf"), "an older backup, longer than nothing");
  TProtdirInitForm form = formWithIni(binEntry());
  form.FormCreate();

  EXPECT_EQ(form.Button1Click(), UpdateOutcome::kRefused);

  EXPECT_EQ(readFile(protdir), before);
  // The older backup is replaced although the update is then refused, because the copy is made
  // before the table is checked. The form also stays open, so that the user can choose another
  // file.
  EXPECT_EQ(readFile(bin.file("Protdirold.dbf")), before);
  const auto boxes = ui.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot update Protdir.dbf!");
  EXPECT_FALSE(form.CloseRequested);
}

TEST_F(Unit1Test, UpdateUsesTheTypedPath) {
  writeFile(protdir, dbfFile(rowsAB()));
  ScratchDir other;
  const std::string typed = other.file("protdir.dbf");
  std::vector<Row> rows = rowsAB();
  // A row already tagged ZELK makes the update rewrite that record instead of appending one.
  rows[0].tag = "ZELK";
  writeFile(typed, dbfFile(rows));
  TProtdirInitForm form = formWithIni(binEntry());
  form.FormCreate();

  form.Edit1Text = typed;
  EXPECT_EQ(form.Button1Click(), UpdateOutcome::kUpdated);

  EXPECT_EQ(form.ProtdirPath(), typed);
  // The table found through the BIN entry must stay untouched, since the typed path takes its
  // place for both the backup and the update.
  EXPECT_EQ(readFile(protdir), dbfFile(rowsAB()));
  EXPECT_TRUE(exists(other.file("Protdirold.dbf")));
  const Bytes after = readFile(typed);
  // The first record starts at 193, right after the header. Its flag takes one byte, so the 64
  // bytes of field data run from 194 up to 258.
  EXPECT_EQ(std::string(after.begin() + 194, after.begin() + 258), protdir::kZelkFieldData);
}

TEST_F(Unit1Test, UpdateWithAPathOfNoFileDoesNothing) {
  TProtdirInitForm form = formWithIni("");
  form.FormCreate();
  // The first path is empty and the second names a table that was never written; both must end
  // before a backup is made or a box is shown.
  for (const std::string& typed : {std::string(), protdir}) {
    form.Edit1Text = typed;
    EXPECT_EQ(form.Button1Click(), UpdateOutcome::kNothingToDo);
  }
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_FALSE(exists(bin.file("Protdirold.dbf")));
}

TEST_F(Unit1Test, ABackupNamedLikeTheFileIsNotMadeOverIt) {
  // A typed path to the backup itself: the copy would empty it, so no backup; the update runs.
  const std::string path = bin.file("PROTDIROLD.DBF");
  writeFile(path, dbfFile(rowsAB()));
  TProtdirInitForm form = formWithIni("");
  form.Edit1Text = path;

  EXPECT_EQ(form.Button1Click(), UpdateOutcome::kUpdated);
  // The size proves that the contents survived: the two original records are still counted in, and
  // one record of 65 bytes has been added.
  EXPECT_EQ(readFile(path).size(), dbfFile(rowsAB()).size() + 65);
}

}  // namespace
}  // namespace protdir_test
