// The command line, parsed and carried out.
#include "tool.h"

#include <mutex>
#include <ostream>

#include "commands.h"
#include "connection.h"
#include "context.h"

namespace orvantool {
namespace {

std::mutex g_stopNoteMutex;
std::string g_stopNote;

void BuildApp(CLI::App& app, GlobalOptions* options, CommandTable* table) {
  app.description(
      "orvan: talk to a Zelk RTU through the Orvan library, over a serial line or Modbus/TCP.");
  app.footer(HelpFooter());
  app.set_version_flag("--version", VersionText());
  app.require_subcommand(1);
  app.fallthrough();  // global options may also follow the command
  AddGlobalOptions(app, options);
  AddIdentityCommands(app, *table);
  AddVariableCommands(app, *table);
  AddPollCommands(app, *table);
  AddAlertCommands(app, *table);
  AddHistoryCommands(app, *table);
  AddProgramCommands(app, *table);
  AddFileCommands(app, *table);
}

std::string CommandNames(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands({})) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

// The words of the line that no command or option took, in the order given.
std::vector<std::string> Unused(const CLI::App& app) {
  std::vector<std::string> words = app.remaining(true);
  return words;
}

std::string Listed(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "'" : ", '") + w + "'";
  return text;
}

// What is wrong with the line, in words: an unknown command is named and the commands listed;
// words left over are listed in the order given.
std::string ParseMessage(const CLI::App& app, const CLI::ParseError& e) {
  const std::vector<std::string> unused = Unused(app);
  bool commandGiven = false;
  for (const CLI::App* command : app.get_subcommands({})) commandGiven |= command->parsed();
  if (!commandGiven && !unused.empty()) {
    const std::string& word = unused.front();
    return "'" + word + "' is not " + (word[0] == '-' ? "an option or " : "") +
           "a command; the commands: " + CommandNames(app);
  }
  if (!commandGiven) return "no command given; the commands: " + CommandNames(app);
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !unused.empty()) {
    return std::string(unused.size() == 1 ? "an argument" : "arguments") +
           " not expected: " + Listed(unused);
  }
  return e.what();
}

// Help and version go to the output with status 0; a bad line to the error stream with 1.
int ParseFailure(CLI::App& app, const CLI::ParseError& e, const Environment& env) {
  if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    app.exit(e, *env.out, *env.err);
    return kExitDone;
  }
  *env.err << "orvan: " << ParseMessage(app, e) << "\n";
  *env.err << "Run with --help for the options and examples.\n";
  return kExitUsage;
}

}  // namespace

void SetStopNote(const std::string& note) {
  std::lock_guard<std::mutex> lock(g_stopNoteMutex);
  g_stopNote = note;
}

std::string StopNote() {
  std::lock_guard<std::mutex> lock(g_stopNoteMutex);
  return g_stopNote;
}

int Run(int argc, const char* const* argv, const Environment& env) {
  CLI::App app{"", "orvan"};
  GlobalOptions options;
  CommandTable table;
  BuildApp(app, &options, &table);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ParseFailure(app, e, env);
  }
  options.connection.timeoutGiven = app.get_option("--timeout")->count() > 0;
  const CommandFn* command = table.Parsed();
  if (command == nullptr) {
    *env.err << "orvan: no command given\n";
    return kExitUsage;
  }
  SetAnswerWait(AnswerWait{});
  Connection connection;
  Failure failure{kExitDone, ""};
  if (!connection.Open(options.connection, *env.err, &failure)) {
    *env.err << "orvan: " << failure.message << "\n";
    return failure.status;
  }
  SetAnswerWait(connection.answerWait());
  Output output(options.format(), *env.out);
  Context context{options, env, output, connection.handle()};
  return (*command)(context);
}

}  // namespace orvantool
