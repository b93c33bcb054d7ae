// The command line, parsed and carried out.
#include "tool.h"

#include <ostream>

#include "commands.h"
#include "connection.h"
#include "context.h"

namespace orvantool {
namespace {

// Turns a command line into one call of a command function and returns its exit status. Run builds
// the parser, and each Add function registers its commands in the table; after parsing, the table
// yields the chosen function, the connection is opened, and the function runs with a Context that
// ties options, output and handle together. The connection is opened only after a successful
// parse, so help and bad lines never touch the line.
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
  AddAlertCommands(app, *table);
  AddHistoryCommands(app, *table);
  AddProgramCommands(app, *table);
  AddFileCommands(app, *table);
}

// Help and version go to the output with status 0; a bad line to the error stream with 1.
int ParseFailure(CLI::App& app, const CLI::ParseError& e, const Environment& env) {
  // CLI11 reports --help and --version as exceptions too, told apart from real errors by their
  // exit code of Success.
  if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    app.exit(e, *env.out, *env.err);
    return kExitDone;
  }
  *env.err << "orvan: " << e.what() << "\n";
  *env.err << "Run with --help for the options and examples.\n";
  return kExitUsage;
}

}  // namespace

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
  const CommandFn* command = table.Parsed();
  if (command == nullptr) {
    *env.err << "orvan: no command given\n";
    return kExitUsage;
  }
  // Declared before output and context, so it is destroyed after them and its handle outlasts the
  // command.
  Connection connection;
  Failure failure{kExitDone, ""};
  if (!connection.Open(options.connection, *env.err, &failure)) {
    *env.err << "orvan: " << failure.message << "\n";
    return failure.status;
  }
  Output output(options.format(), *env.out);
  Context context{options, env, output, connection.handle()};
  return (*command)(context);
}

}  // namespace orvantool
