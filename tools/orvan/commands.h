// The command families; each adds its commands (with their options and help) to the line.
#pragma once

#include <CLI/CLI.hpp>

#include "options.h"

namespace orvantool {

// info, detect, choices
void AddIdentityCommands(CLI::App& app, CommandTable& table);
// read, read-abs, write, write-abs, string read|write, memory
void AddVariableCommands(CLI::App& app, CommandTable& table);
// poll
void AddPollCommands(CLI::App& app, CommandTable& table);
// alerts, ack
void AddAlertCommands(CLI::App& app, CommandTable& table);
// history
void AddHistoryCommands(CLI::App& app, CommandTable& table);
// send-program, program start|stop, loader status, clock set
void AddProgramCommands(CLI::App& app, CommandTable& table);
// file list|get|put
void AddFileCommands(CLI::App& app, CommandTable& table);

}  // namespace orvantool
