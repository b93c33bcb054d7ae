// The bridge's process-wide values: the channel of the transfer under way, the directory the
// uploads write to, and the turn that lets one transfer run at a time. The values are safe to
// read from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sync.h"

namespace zelkmb {

constexpr std::int32_t kNoDevice = 99;  // CurrentDevice before the first transfer

std::int32_t CurrentDevice();
void SetCurrentDevice(std::int32_t channel);

// The directory as the driver gave it (any length; the uploads check it).
std::string OutputPath();
void SetOutputPath(const std::string& directory);
// ZelkMb_path: the text (null counts as empty) becomes the OutputPath; 1.
std::int32_t SetPath(const char* directory);

// ZelkMb_IODevNb: request 1 does nothing and gives 1; request 2 stores CurrentDevice in
// *channel and gives 2; any other request gives 0.
std::int32_t IoDevNb(std::int32_t request, std::int32_t* channel);

// Transfers run one at a time: each transfer export holds a turn of this from before it reads
// the OutputPath to after its file is written, so CurrentDevice, the lent channel and the file
// belong to the transfer that runs; a second one waits for its turn. A transfer asked for on the
// thread of the running one (from inside it) does not get one.
plat::Turnstile& TransferTurnstile();

// Back to the values after load (tests).
void ResetProcessState();

}  // namespace zelkmb
