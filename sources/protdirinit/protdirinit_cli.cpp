// The command-line front end of the tool: options, a stream UI sink, browse and update.
#include "protdirinit_cli.h"

#include <ostream>

#include "main_form.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "protdir_texts.h"

namespace protdir {
namespace {

// ZELK_PROTDIRINIT_VERSION must expand to a string literal, since it initialises a character
// array.
constexpr const char kProtdirinitVersion[] = ZELK_PROTDIRINIT_VERSION;

constexpr const char kUsage[] =
    "Usage: protdirinit [--ini FILE] [PROTDIR]\n"
    "\n"
    "Registers the ZELK driver in the SCADA host's protocol directory Protdir.dbf: rewrites the\n"
    "ZELK record when the file has one, else adds it. A copy of the file is first saved as\n"
    "Protdirold.dbf in the same directory.\n"
    "\n"
    "Without PROTDIR, the file is Protdir.dbf in the directory named by the BIN entry of the\n"
    "[CTEDIT] section of citect.ini in the Windows directory ($WINDIR, else the current\n"
    "directory).\n"
    "\n"
    "  PROTDIR     update this file instead; its name must be Protdir.dbf (any case)\n"
    "  --ini FILE  read the BIN entry from FILE instead of citect.ini in the Windows directory\n"
    "  --help      show this text\n"
    "  --version   show the program's version\n"
    "\n"
    "Examples:\n"
    "  protdirinit                                 the host's Protdir.dbf, found through its ini\n"
    "  protdirinit /srv/host/bin/Protdir.dbf       this Protdir.dbf\n"
    "  protdirinit --ini ./host.ini                the BIN entry of ./host.ini names the "
    "directory\n"
    "\n"
    "Exit status: 0 updated; 1 refused (\"Cannot update Protdir.dbf!\": the file does not have\n"
    "the expected layout and was not changed); 2 bad command line or unreadable --ini file;\n"
    "3 no Protdir.dbf to update; 4 Protdir.dbf could not be opened, read or written.\n";

// An empty iniFile or protdir means "not given", and runProtdirCli tests for just that. This is
// why parseArgs rejects an empty name after --ini.
struct CliOptions {
  bool help = false;
  bool version = false;
  std::string iniFile;
  std::string protdir;
};

// Parses the arguments; returns an error text, empty on success.
std::string parseArgs(const std::vector<std::string>& args, CliOptions* options) {
  bool haveProtdir = false;
  // Parsing goes on after --help and --version, so a later bad argument still ends in a usage
  // error. When --ini is repeated, the last file counts.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      options->help = true;
    } else if (a == "--version") {
      options->version = true;
    } else if (a == "--ini") {
      // This is tested before ++i, which would otherwise step past the last argument.
      if (i + 1 == args.size()) return "--ini needs a file name";
      options->iniFile = args[++i];
      if (options->iniFile.empty()) return "--ini needs a file name";
    } else if (a.rfind("--ini=", 0) == 0) {
      // The prefix "--ini=" has six characters, so "--ini=./host.ini" leaves "./host.ini".
      options->iniFile = a.substr(6);
      if (options->iniFile.empty()) return "--ini needs a file name";
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else if (haveProtdir) {
      return "only one Protdir.dbf can be given";
    } else {
      options->protdir = a;
      haveProtdir = true;
    }
  }
  return std::string();
}

// Message boxes become lines of text: the information box on out, the others on err. The
// dialog's line breaks (line feed, carriage return) become plain line feeds.
class StreamUiSink : public plat::UiSink {
 public:
  StreamUiSink(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  // The caption is dropped, and the answer is OK at once, so a handler that shows a box does not
  // wait for the user.
  int messageBox(const std::string& text, const std::string&, std::uint32_t style) override {
    std::string plain;
    for (char c : text) {
      if (c != '\r') plain.push_back(c);
    }
    // The mask keeps only the icon bits of the style, so the choice of stream does not depend on
    // which buttons the box would have.
    const bool information = (style & 0xF0u) == plat::kMbIconAsterisk;
    (information ? out_ : err_) << plain << '\n';
    return plat::kIdOk;
  }
  void beep(std::uint32_t, std::uint32_t) override {}
  void debugOutput(const std::string&) override {}

 private:
  std::ostream& out_;
  std::ostream& err_;
};

// Installs the sink for one scope and removes it on every way out, early returns included. It must
// be declared after the sink it refers to, so that it is destroyed first and the platform is not
// left with a dangling pointer. It resets to null and does not restore an earlier sink, so these
// scopes must not be nested.
class ScopedUiSink {
 public:
  explicit ScopedUiSink(plat::UiSink& sink) { plat::setUiSink(&sink); }
  ~ScopedUiSink() { plat::setUiSink(nullptr); }
  ScopedUiSink(const ScopedUiSink&) = delete;
  ScopedUiSink& operator=(const ScopedUiSink&) = delete;
};

// Reuses the browse handler with a callback that answers with the argument instead of showing a
// dialog, so the command line follows the same name and existence checks. The callback always
// returns a name, so it never reports a cancel.
int browse(TProtdirInitForm& form, const std::string& protdir, std::ostream& err) {
  const BrowseOutcome outcome =
      form.SpeedButton1Click([&](const OpenDialogState&) { return protdir; });
  if (outcome == BrowseOutcome::kWrongName) {
    err << "protdirinit: " << protdir << ": the file must be named " << kProtdirFileName << '\n';
    return kExitNoProtdir;
  }
  if (outcome == BrowseOutcome::kMissing) {
    err << "protdirinit: " << protdir << ": no such file\n";
    return kExitNoProtdir;
  }
  // Nothing has been written yet; the value only tells runProtdirCli to go on to update.
  return kExitUpdated;
}

int update(TProtdirInitForm& form, std::ostream& err) {
  switch (form.Button1Click()) {
    case UpdateOutcome::kUpdated:
      return kExitUpdated;
    // Refusals and failures print nothing here, because the form has already reported them through
    // the sink.
    case UpdateOutcome::kRefused:
      return kExitRefused;
    case UpdateOutcome::kFailed:
      return kExitFileError;
    case UpdateOutcome::kNothingToDo:
      break;
  }
  err << "protdirinit: " << form.Edit1Text << ": no such file\n";
  return kExitNoProtdir;
}

}  // namespace

int runProtdirCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CliOptions options;
  const std::string error = parseArgs(args, &options);
  // Errors are handled before help and version, so nothing goes to out for a bad command line.
  if (!error.empty()) {
    err << "protdirinit: " << error << "\nTry 'protdirinit --help'.\n";
    return kExitUsage;
  }
  if (options.help) {
    out << kUsage;
    return kExitUpdated;
  }
  if (options.version) {
    out << "protdirinit " << kProtdirinitVersion << '\n';
    return kExitUpdated;
  }
  StreamUiSink sink(out, err);
  ScopedUiSink scopedSink(sink);
  TProtdirInitForm form;
  if (!options.iniFile.empty()) {
    if (!plat::fileExists(options.iniFile)) {
      err << "protdirinit: " << options.iniFile << ": no such INI file\n";
      return kExitUsage;
    }
    // This must come before FormCreate, which reads the BIN entry from the file set here.
    form.XInifile1.UseIniFile(options.iniFile);
  }
  form.FormCreate();
  // A given PROTDIR takes the place of whatever FormCreate found, so a failed search matters only
  // in the other branch.
  if (!options.protdir.empty()) {
    const int status = browse(form, options.protdir, err);
    if (status != kExitUpdated) return status;
  } else if (!form.Button1Enabled) {
    err << "protdirinit: no Protdir.dbf found: ";
    if (form.CteditDirectory().empty()) {
      err << "no BIN entry in section [" << kIniSection << "] of " << form.XInifile1.FileName();
    } else {
      err << form.ProtdirPath() << " does not exist";
    }
    err << ". Give the file as an argument (see --help).\n";
    return kExitNoProtdir;
  }
  return update(form, err);
}

}  // namespace protdir
