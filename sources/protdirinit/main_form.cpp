// TProtdirInitForm, the tool's dialog: its state and its three handlers.
#include "main_form.h"

#include "backup_copy.h"
#include "path_names.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "protdir_file.h"
#include "protdir_texts.h"

namespace protdir {
namespace {

// Keeps the dialog's state and carries out its actions, while the caller supplies the file dialog.
// FormCreate derives the first path from the INI file, SpeedButton1Click takes another one from
// showDialog, and Button1Click makes the backup and then has writeZelkRecord change the file. They
// share protdirPath_, Edit1Text and Button1Enabled, and CloseRequested tells the caller that the
// work is done.
TXInifile defaultInifile() {
  TXInifile ini;
  ini.SetIniFilename(kIniFileName);
  return ini;
}

std::string failureText(UpdateStatus status, const std::string& path) {
  switch (status) {
    case UpdateStatus::kOpenFailed:
      return "Cannot open " + path + " for reading and writing.";
    case UpdateStatus::kReadFailed:
      return "Read error on " + path + "; the file was not changed.";
    // Only this case can leave a partly changed file, so its text points to the backup.
    default:
      return "Write error on " + path + "; the update stopped part way. " + kBackupFileName +
             " holds the earlier file.";
  }
}

std::string backupFailureText(const std::string& backup, const std::string& path) {
  return "Cannot write the backup copy " + backup + "; " + path + " was not changed.";
}

}  // namespace

TProtdirInitForm::TProtdirInitForm() : TProtdirInitForm(defaultInifile()) {}

TProtdirInitForm::TProtdirInitForm(TXInifile xinifile) : XInifile1(std::move(xinifile)) {}

void TProtdirInitForm::FormCreate() {
  protdirPath_.clear();
  Button1Enabled = false;
  cteditDirectory_ = XInifile1.ReadiniPath(kIniSection, kIniKey, "");
  if (cteditDirectory_.empty()) return;
  // No separator is added here, so the directory from ReadiniPath has to end with one.
  protdirPath_ = cteditDirectory_ + kProtdirFileName;
  if (plat::fileExists(protdirPath_)) {
    OpenDialog1.InitialDir = cteditDirectory_;
    Edit1Text = protdirPath_;
    Button1Enabled = true;
  }
}

BrowseOutcome TProtdirInitForm::SpeedButton1Click(const ShowOpenDialog& showDialog) {
  OpenDialog1.FileName = kProtdirFileName;
  const std::optional<std::string> chosen = showDialog(OpenDialog1);
  if (!chosen) return BrowseOutcome::kCancelled;
  // A wrong name also drops the earlier choice; with the text empty, Button1Click has nothing to
  // do.
  if (!equalIgnoringAsciiCase(fileNamePart(*chosen), kProtdirFileName)) {
    plat::beep(0, 0);
    Edit1Text.clear();
    protdirPath_.clear();
    return BrowseOutcome::kWrongName;
  }
  // Here the earlier choice stays as it was.
  if (!plat::fileExists(*chosen)) return BrowseOutcome::kMissing;
  protdirPath_ = *chosen;
  Edit1Text = protdirPath_;
  Button1Enabled = true;
  return BrowseOutcome::kChosen;
}

UpdateOutcome TProtdirInitForm::Button1Click() {
  // The text field decides, so an edit made there overrides the path chosen before.
  protdirPath_ = Edit1Text;
  if (protdirPath_.empty() || !plat::fileExists(protdirPath_)) return UpdateOutcome::kNothingToDo;
  // The file is changed only once its backup is complete on the disk (unless the file is the
  // backup itself, which is never copied onto itself).
  const std::string backup = directoryPart(protdirPath_) + kBackupFileName;
  // The name test must come first: copyFileInBlocks returns false for equal names, which would
  // count as a failed backup.
  if (!equalIgnoringAsciiCase(protdirPath_, backup) && !copyFileInBlocks(protdirPath_, backup)) {
    plat::messageBox(backupFailureText(backup, protdirPath_), kProgramTitle,
                     plat::kMbOk | plat::kMbIconHand);
    return UpdateOutcome::kFailed;
  }
  const UpdateResult result = writeZelkRecord(protdirPath_);
  switch (result.status) {
    case UpdateStatus::kRewritten:
    case UpdateStatus::kAppended:
      plat::messageBox(kUpdated, kInformationCaption, plat::kMbOk | plat::kMbIconAsterisk);
      // Set only after a successful update; a refusal or failure leaves the form open.
      CloseRequested = true;
      return UpdateOutcome::kUpdated;
    case UpdateStatus::kRefused:
      plat::messageBox(kCannotUpdate, kProgramTitle, plat::kMbOk);
      return UpdateOutcome::kRefused;
    default:
      plat::messageBox(failureText(result.status, protdirPath_), kProgramTitle,
                       plat::kMbOk | plat::kMbIconHand);
      return UpdateOutcome::kFailed;
  }
}

}  // namespace protdir
