// What every transfer does first: the channel becomes CurrentDevice and is lent to the RTU
// library through the driver's channel functions.
#pragma once

#include <cstdint>

#include "messages.h"

namespace zelkmb {

// Sets CurrentDevice, installs the ChannelApiSet and shows `refused` when the library refuses
// the set or the driver's functions cannot be bound; the transfer goes on either way. The set
// stays installed afterwards.
void StartTransfer(std::int32_t channel, Message refused);

}  // namespace zelkmb
