// TProtdirInitForm: the state of the tool's one dialog and its three handlers, as plain code. A
// front end shows the state (Edit1Text, Button1Enabled, OpenDialog1), copies the text the user
// typed into Edit1Text, calls the handlers and closes when CloseRequested is set. Messages and
// beeps go through the platform's UI sink.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ini_component.h"

namespace protdir {

// The settings of the file-open dialog that the handlers change.
struct OpenDialogState {
  std::string InitialDir;
  std::string FileName;
};

// Shows the file-open dialog with the given settings; returns the chosen file, or nullopt when
// the user cancelled.
using ShowOpenDialog = std::function<std::optional<std::string>(const OpenDialogState&)>;

enum class BrowseOutcome {
  kCancelled,  // nothing changed
  kWrongName,  // beep; the path box and the Protdir path were emptied
  kMissing,    // the chosen file does not exist; nothing changed
  kChosen,     // the chosen file is now the Protdir path; Update enabled
};

enum class UpdateOutcome {
  kNothingToDo,  // the path box is empty or names no file
  kUpdated,      // the record was written; success box shown; CloseRequested set
  kRefused,      // "Cannot update Protdir.dbf!" shown; the file is untouched
  kFailed,       // the file could not be opened, read or written; error box shown
};

class TProtdirInitForm {
 public:
  // xinifile: the INI component with its name already set, or a default one whose IniFilename
  // is the configuration file of the host.
  TProtdirInitForm();
  explicit TProtdirInitForm(TXInifile xinifile);

  // OnCreate: finds Protdir.dbf through the BIN entry of the CTEDIT section.
  void FormCreate();
  // The browse button: sets the dialog's file name, shows it, and takes a chosen Protdir.dbf.
  BrowseOutcome SpeedButton1Click(const ShowOpenDialog& showDialog);
  // The Update button: backup copy, then the ZELK record is written into the file of the path
  // box.
  UpdateOutcome Button1Click();

  // Component state.
  TXInifile XInifile1;
  std::string Edit1Text;
  bool Button1Enabled = true;
  OpenDialogState OpenDialog1;
  bool CloseRequested = false;

  const std::string& CteditDirectory() const { return cteditDirectory_; }
  const std::string& ProtdirPath() const { return protdirPath_; }

 private:
  std::string cteditDirectory_;
  std::string protdirPath_;
};

}  // namespace protdir
