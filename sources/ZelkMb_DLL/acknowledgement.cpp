// The acknowledgement of the RTU's alarms through the RTU library.
#include "acknowledgement.h"

#include "messages.h"
#include "orvan.h"
#include "process_state.h"
#include "transfer_start.h"

namespace zelkmb {
namespace {

constexpr std::int32_t kOneRegister = 1;  // the library's value kind of a word

}  // namespace

std::int32_t AcqSlaveAlarmes(std::int32_t channel, std::int32_t station) {
  plat::TurnstileTurn turn(TransferTurnstile());
  if (turn.held()) {
    StartTransfer(channel, Message::kAckSet);
    const std::int32_t value = kAckValue;
    if (OrvanWriteAbsolute(static_cast<ComHandle>(channel), static_cast<std::uint32_t>(station),
                           kOneRegister, kAckRegister, 1, &value, 0) == 1) {
      return 1;
    }
  }
  ShowMessage(Message::kAck);
  return 0;
}

}  // namespace zelkmb
