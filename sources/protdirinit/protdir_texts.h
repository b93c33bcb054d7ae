// The tool's own texts and file names, each kept in one place.
#pragma once

namespace protdir {

// The SCADA host's configuration file, looked up in the Windows directory.
inline constexpr const char kIniFileName[] = "citect.ini";
// Where the configuration names the host's editor directory that holds the protocol directory.
inline constexpr const char kIniSection[] = "CTEDIT";
inline constexpr const char kIniKey[] = "BIN";

// The protocol directory file and its backup beside it.
inline constexpr const char kProtdirFileName[] = "Protdir.dbf";
inline constexpr const char kBackupFileName[] = "Protdirold.dbf";

// Message boxes. Line breaks of the success text are a line feed followed by a carriage return.
inline constexpr const char kCannotUpdate[] = "Cannot update Protdir.dbf!";
inline constexpr const char kUpdated[] =
    "Protdir.dbf succesfully updated !\n\r\n\r"
    "TAG                   = ZELK\n\r"
    "FILE                   = ZELK\n\r"
    "BITBLOCK         = 400\n\r"
    "MAXLENGTH    = 2000\n\r"
    "OPTIONS          = 0x37f";
// Caption of the information box that reports the update.
inline constexpr const char kInformationCaption[] = "Information";
// Caption of the refusal box and of the error boxes (the program's title).
inline constexpr const char kProgramTitle[] = "protdirinit";

// The dialog.
inline constexpr const char kFormCaption[] = "ZELK Protdir.dbf update";
inline constexpr const char kFormFontName[] = "MS Sans Serif";
inline constexpr int kFormFontPoints = 8;
inline constexpr const char kLabelCaption[] = "Protdir.dbf :";
inline constexpr const char kButtonCaption[] = "&Update Protdir.dbf ...";
// The file-open dialog: title, filter (description and pattern) and default extension.
inline constexpr const char kOpenDialogTitle[] = "Protdir.dbf";
inline constexpr const char kOpenDialogFilterName[] = "DBase files";
inline constexpr const char kOpenDialogFilterPattern[] = "*.dbf";
inline constexpr const char kOpenDialogDefaultExt[] = "dbf";

}  // namespace protdir
