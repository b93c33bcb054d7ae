// The standard streams of the process: whether one is a terminal (isatty / a console on
// Windows), and binary output.
#pragma once

namespace plat {

enum class StandardStream { kInput, kOutput, kError };

bool isTerminal(StandardStream stream);

// Bytes written to the stream pass unchanged (Windows: no "\n" to "\r\n" translation of the C
// run-time's text mode; elsewhere nothing to do).
void setBinaryMode(StandardStream stream);

}  // namespace plat
