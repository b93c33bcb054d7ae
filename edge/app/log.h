// The node's log: one line per event on stderr.
#pragma once

#include <string>

namespace edge {

void logLine(const std::string& text);

}  // namespace edge
