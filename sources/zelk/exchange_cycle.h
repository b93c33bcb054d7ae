// The channel exchange cycle: one Modbus exchange at a time per channel, driven by the host's
// timers, its receive notifications (or command 8) and the queueing of new requests.
//
// Locking: every function here runs with the channel's lock held. The timer and notification
// handlers take it themselves; the other functions expect the caller to hold it.
#pragma once

#include <cstdint>

#include "zelk/host_interface.h"

namespace zelk {

constexpr std::int32_t kPhaseIdle = 0;
constexpr std::int32_t kPhaseSendScheduled = 1;
constexpr std::int32_t kPhaseAwaitingResponse = 2;

// After a request is queued on an idle channel and after every finished exchange.
void scheduleSend(PortState& ps);
// Builds and sends the next frame (the SendTimer's work).
void sendStep(PortState& ps);
// The ResponseTimer's work.
void responseTimeout(PortState& ps);
// Collects response bytes from the port; finishes the exchange on a whole frame.
void receiveStep(PortState& ps);

// Host callbacks registered at channel open (cdecl); each takes the channel's lock.
void ZELK_CDECL onSendTimer(std::int16_t channel);
void ZELK_CDECL onResponseTimer(std::int16_t channel);
void ZELK_CDECL onReceiveNotification(std::int16_t channel);
// Command 8: the receive step under the channel's lock.
void pollReceive(int channel);

// After TransferActive is cleared: a channel that a step found held by the transfer is resumed
// (unless a step of its own got there first): an exchange that was in flight is sent again with
// fresh retransmissions; a channel with requests waiting schedules its next send.
// A channel whose port a transfer wrote to is resumed the same way, held or not, since answers to
// the transfer's frames may still come after it.
void resumeChannel(int channel);
// The channel bridge wrote a transfer's frame to the channel's port.
void noteLentTransmission(PortState& ps);

}  // namespace zelk
