// The first step of every transfer: the channel becomes current and is lent to the RTU library.
#include "transfer_start.h"

#include "channel_api_binding.h"
#include "orvan.h"
#include "process_state.h"

namespace zelkmb {

void StartTransfer(std::int32_t channel, Message refused) {
  SetCurrentDevice(channel);
  ChannelFunctions functions{};
  const bool bound = BoundChannelFunctions(&functions);
  const AlternateCommApiSet set = ChannelApiSet(functions);
  const bool installed = OrvanSetAlternateCommAPISet(&set) == 1;
  if (!bound || !installed) ShowMessage(refused);
}

}  // namespace zelkmb
