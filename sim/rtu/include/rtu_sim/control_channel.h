// The running simulator's control channel: commands, one a line, that change the RTUs while they
// serve (values, alerts, chronology and sampling records, faults, stations that fall silent and
// answer again) and show what they did (the counts of each station). zelk-rtu-sim reads them
// from its standard input with --control; docs/rtu-sim.md describes every command.
#pragma once

#include <string>
#include <vector>

#include "rtu_sim/model.h"

namespace rtusim {

// Carries out one command line. The reply: "ok", "error: WHY" or, for "counts" and "help", the
// text asked for (lines separated by "\n"); empty for a blank line or a comment ('#').
std::string runControlLine(const std::string& line, RtuModel& model);
// The commands, for "help" and the documentation.
std::string controlHelp();
// One line per station, then one for frames no station was named in (when there were any):
// "station 1: 12 requests, 11 answers, 1 fault injected, 2 dropped as garbled (2 REASON)".
std::vector<std::string> stationCounts(RtuModel& model);

}  // namespace rtusim
