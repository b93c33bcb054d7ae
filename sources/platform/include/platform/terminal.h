// Whether a standard stream of the process is a terminal (isatty / a console on Windows).
#pragma once

namespace plat {

enum class StandardStream { kInput, kOutput, kError };

bool isTerminal(StandardStream stream);

}  // namespace plat
