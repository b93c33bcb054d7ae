// The channel exchange cycle.
#include "exchange_cycle.h"

#include <cstring>

#include "channel_table.h"
#include "completion.h"
#include "ctregion_binding.h"
#include "driver_errors.h"
#include "driver_state.h"
#include "frames.h"
#include "host_services.h"
#include "statistics.h"
#include "unit_model.h"

namespace zelk {

namespace {

constexpr std::size_t kPadChunk = 512;

bool queuesEmpty(PortState& ps) {
  const ctregion::Api& api = ctRegion();
  return api.queueNotEmpty(&ps.pendingQueue) == 0 && api.queueNotEmpty(&ps.activeQueue) == 0;
}

// Driver-private bookkeeping of the exchange in PortState.driverPrivate (slots 0 and 1 belong to
// the frame builder and to TransferActive). Ticks are the host's time (service 4), milliseconds on
// the clock of its timers.
std::int32_t& unansweredSends(PortState& ps) {  // transmissions of the frame in flight, unanswered
  return ps.driverPrivate[2];
}
std::int32_t& lastSendTick(PortState& ps) {
  return ps.driverPrivate[3];
}
std::int32_t& responseDueTick(PortState& ps) {  // when the armed ResponseTimer may act
  return ps.driverPrivate[4];
}
std::int32_t& sendDueTick(PortState& ps) {  // when the armed SendTimer may act
  return ps.driverPrivate[5];
}
std::int32_t& quietUntilTick(PortState& ps) {  // no frame goes out before this tick ...
  return ps.driverPrivate[6];
}
std::int32_t& quietFlags(PortState& ps) {  // ... while kQuietInForce is set
  return ps.driverPrivate[7];
}
constexpr std::int32_t kQuietInForce = 1;
// The frame in flight when a transfer held the channel is sent afresh once the quiet is over.
constexpr std::int32_t kResendAfterQuiet = 2;
// A transfer wrote to the channel's port: its answers may come after the transfer.
constexpr std::int32_t kLentToTransfer = 4;

std::int32_t nowTick() {
  return hostTime();
}

// The silence that ends a quiet: 16 characters of 11 bits at the line's speed plus 50 ms for the
// port's and the host's delivery, at most one response time-out.
std::int32_t silenceSpan() {
  std::int32_t speed = settings().lineSpeed.load();
  if (speed <= 0) speed = kDefaultLineSpeed;
  std::int32_t span = 50 + (16 * 11 * 1000 + speed - 1) / speed;
  const std::int32_t timeout = driverInfo().responseTimeout;
  if (timeout > 0 && span > timeout) span = timeout;
  return span;
}

// How long after a frame's last transmission an answer to it is still expected: the
// LateAnswerGuard (ms), by default three response time-outs, at most 60 s.
std::int32_t guardSpan() {
  constexpr std::int32_t kMaxGuard = 60000;
  std::int32_t guard = settings().lateAnswerGuard.load();
  if (guard < 0) {
    const std::int32_t timeout = driverInfo().responseTimeout;
    guard = 3 * (timeout > 0 ? timeout : 0);
  }
  return guard < kMaxGuard ? guard : kMaxGuard;
}

std::int32_t longestQuiet() {
  return guardSpan() + silenceSpan();
}

// The longest wait the SendTimer is armed with: the send delay or a quiet period.
std::int32_t longestSendWait() {
  const std::int32_t delay = driverInfo().sendDelay, quiet = longestQuiet();
  return delay > quiet ? delay : quiet;
}

// Milliseconds from now until `tick`, at most `span` (the wait that set it); 0 once it has
// passed. Wraps of the count are included; a clock that went back counts as passed.
std::int32_t msUntil(std::int32_t tick, std::int32_t span) {
  const std::int32_t left = static_cast<std::int32_t>(static_cast<std::uint32_t>(tick) -
                                                      static_cast<std::uint32_t>(nowTick()));
  return left > 0 && left <= span ? left : 0;
}

// Time left of the quiet that follows an exchange without an accepted answer: answers still on
// their way must not meet the next frame.
std::int32_t quietLeft(PortState& ps) {
  if ((quietFlags(ps) & kQuietInForce) == 0) return 0;
  const std::int32_t left = msUntil(quietUntilTick(ps), longestQuiet());
  if (left == 0) quietFlags(ps) &= ~kQuietInForce;
  return left;
}

// The quiet ends no earlier than `tick`; a later end already set stands.
void quietAtLeastUntil(PortState& ps, std::int32_t tick) {
  if ((quietFlags(ps) & kQuietInForce) == 0 || msUntil(tick, longestQuiet()) > quietLeft(ps)) {
    quietUntilTick(ps) = tick;
  }
  quietFlags(ps) |= kQuietInForce;
}

// Starts the quiet: no frame goes out before the guard has passed since the last transmission
// `lastSend` and the line has then been silent for the silence span.
void startQuiet(PortState& ps, std::int32_t lastSend) {
  std::int32_t from = lastSend + guardSpan();
  if (msUntil(from, guardSpan()) == 0) from = nowTick();
  quietAtLeastUntil(ps, from + silenceSpan());
}

// Bytes that came while no answer was awaited: the line was not silent, the silence starts again.
void restartSilence(PortState& ps) {
  quietAtLeastUntil(ps, nowTick() + silenceSpan());
}

// After an exchange: unless its answer was accepted at the transmission that was answered last,
// answers to its transmissions may still be on their way.
void settleQuiet(PortState& ps, bool accepted) {
  if (accepted) --unansweredSends(ps);
  if (!accepted || unansweredSends(ps) > 0) startQuiet(ps, lastSendTick(ps));
  unansweredSends(ps) = 0;
}

void armSendTimer(PortState& ps, std::int32_t delay) {
  sendDueTick(ps) = nowTick() + (delay > 0 ? delay : 0);
  armTimer(ps.sendTimer, delay);
}

// Discards the port's input (bytes of an earlier exchange), sends the pad bytes, then the frame;
// portError tells whether the port was purged and took the whole frame.
void transmit(PortState& ps) {
  const ctregion::Api& api = ctRegion();
  const std::int16_t purged = api.portPurge(ps.portHandle);
  std::int32_t pad = settings().pad.load();
  if (pad > 0) {
    std::uint8_t padBytes[kPadChunk];
    std::memset(padBytes, settings().padChar.load(), sizeof padBytes);
    while (pad > 0) {
      const std::int16_t chunk = static_cast<std::int16_t>(pad < 512 ? pad : 512);
      api.portWrite(ps.portHandle, padBytes, chunk);
      pad -= chunk;
    }
  }
  const std::int16_t written = api.portWrite(ps.portHandle, ps.txFrame, ps.txLength);
  if (purged != 0) {
    ps.portError = err::kPurgeFailed;
  } else {
    ps.portError = written == ps.txLength ? 0 : err::kShortWrite;
  }
  ++unansweredSends(ps);
  lastSendTick(ps) = nowTick();
}

void armResponseTimer(PortState& ps) {
  const std::int32_t timeout = driverInfo().responseTimeout;
  responseDueTick(ps) = nowTick() + (timeout > 0 ? timeout : 0);
  armTimer(ps.responseTimer, timeout);
}

// Whole-frame test on rxFrame; may set portError (CRC, too long).
bool wholeFrame(PortState& ps) {
  if (ps.rxLength < 3) return false;
  const std::uint8_t function = ps.rxFrame[1];
  std::int32_t expected = 8;
  if (function & 0x80) {
    expected = 5;
  } else if (function >= 1 && function <= 4) {
    expected = ps.rxFrame[2] + 5;
  }
  if (expected > kMaxResponseBytes) {
    // The answer announces more than a response may hold: once the buffer is full, give up.
    if (ps.rxLength < kMaxResponseBytes) return false;
    ps.portError = err::kResponseTooLong;
    return true;
  }
  if (ps.rxLength < expected) return false;
  if (settings().doCrc.load() != 0) {
    const std::uint16_t crc = ctRegion().crc16(ctregion::kCrcMethodModbus, ctregion::kCrcInitial,
                                               ps.rxFrame, static_cast<std::int16_t>(expected - 2));
    const std::uint16_t sent =
        static_cast<std::uint16_t>(ps.rxFrame[expected - 2] | ps.rxFrame[expected - 1] << 8);
    if (crc != sent) ps.portError = err::kBadCrc;
  }
  return true;
}

bool countsAsFailure(std::int32_t e) {
  return e == err::kTimeout || e == err::kPortCode517 || e == err::kPortCode530;
}

bool isProbe(std::uint8_t command) {
  return command == 3 || command == 17;
}

// Takes the next record of the frame in flight off the head of the ActiveQueue, with its command
// as read now. A record whose command reads 7 is being cancelled by the host: it goes to the back
// of the ActiveQueue, where the cancel finds it, and is neither decoded nor completed.
CommandRecord* takeFrameRecord(PortState& ps, std::uint8_t* command) {
  const ctregion::Api& api = ctRegion();
  std::int32_t& members = frameRecordCount(ps);
  while (members > 0) {
    CommandRecord* r = api.queueTakeHead(&ps.activeQueue);
    --members;
    if (r == nullptr) break;
    *command = loadCommand(*r);
    if (*command != kCommandCancel) return r;
    api.queueAppend(&ps.activeQueue, r);
  }
  members = 0;
  return nullptr;
}

// Hands a bit write on to its second frame, or completes it (as command 5) when it failed.
void endBitWriteFrame(PortState& ps, CommandRecord& r, std::int32_t e) {
  if (e == 0 || !replaceCommand(r, kCommandBitWrite, 5)) {
    // The second frame is built next; or the host is cancelling it (command 7): the cancel
    // takes it out of the ActiveQueue.
    ctRegion().queueAppend(&ps.activeQueue, &r);
    return;
  }
  completeRecord(r);
}

// No record of the frame is left (all cancelled): nobody claims the response.
void dropUnclaimedResponse(PortState& ps) {
  countUp(ps, kUnclaimedResponses);
  ps.rxLength = 0;
  scheduleSend(ps);
}

// Settles the unit's failure count on the port's result: a failure that counts beyond the
// retries takes the unit offline, which becomes the exchange's error.
std::int32_t countPortFailure(UnitRecord* u, std::int32_t portError) {
  if (!countsAsFailure(portError) || u == nullptr) return portError;
  const std::int32_t k = u->errorCount;
  u->errorCount = static_cast<std::int16_t>(k + 1);
  if (driverInfo().retries < k) {
    u->flags &= ~kUnitOnline;
    return err::kUnitOffline;
  }
  return portError;
}

// The byte count that the answer to a read frame in txFrame carries: one byte per 8 bits, two
// per register.
std::int32_t expectedByteCount(const PortState& ps) {
  const std::int32_t quantity = ps.txFrame[4] << 8 | ps.txFrame[5];
  return ps.expectFunction <= 2 ? (quantity + 7) / 8 : 2 * quantity;
}

// Whether a whole frame of the right slave and function fits the request: a read's answer
// carries exactly the byte count the request implies. A write's echo is taken on its slave and
// function.
bool answerFitsRequest(const PortState& ps) {
  const std::uint8_t f = ps.expectFunction;
  return f < 1 || f > 4 || ps.rxFrame[2] == expectedByteCount(ps);
}

// What a whole, error-free response says: an exception of this slave and function, a frame that
// does not answer this request (another slave, function, byte count or echo), or 0.
std::int32_t responseVerdict(const PortState& ps) {
  if (ps.rxFrame[0] != ps.expectSlave || (ps.rxFrame[1] & 0x7F) != ps.expectFunction) {
    return err::kWrongPeer;
  }
  if (ps.rxFrame[1] >= 0x80) return err::kExceptionBase + ps.rxFrame[2];
  return answerFitsRequest(ps) ? 0 : err::kWrongPeer;
}

// Whether the bytes collected are the answer to the frame in flight (data or an exception).
bool answerAccepted(const PortState& ps) {
  return ps.portError == 0 && responseVerdict(ps) != err::kWrongPeer;
}

// The exchange's outcome: the port's failure (counted against the unit), else the response's
// verdict. A success clears the unit's failure count.
std::int32_t classifyOutcome(PortState& ps, UnitRecord* u) {
  const std::int32_t e =
      ps.portError != 0 ? countPortFailure(u, ps.portError) : responseVerdict(ps);
  if (e == 0 && u != nullptr) u->errorCount = 0;
  return e;
}

// Hands out the response to the frame's records by command: a read decodes its data into the
// first record and into every other record of the frame (those complete here). The result is the
// first record's error.
std::int32_t handOutResponse(PortState& ps, CommandRecord& r, std::uint8_t command,
                             std::int32_t e) {
  switch (command) {
    case 4:
      if (e == 0) {
        decodeRead(ps, r);
        // The first record's own decoding failure is its result.
        e = r.error;
        std::uint8_t nextCommand = 0;
        while (CommandRecord* next = takeFrameRecord(ps, &nextCommand)) {
          decodeRead(ps, *next);
          completeRecord(*next);
        }
      }
      return e;
    case 3:
    case 5:
    case 17:
    case kCommandBitWrite:
      return e;
    default:
      return err::kNotSupported;
  }
}

// Whether the response is traced: every one in TraceMode all, all but reads' in TraceMode "not
// reads", and every failed one.
bool responseTraced(const PortState& ps, std::uint8_t command, std::int32_t e) {
  return ps.traceFunction != nullptr &&
         (ps.traceMode == kTraceAll || (ps.traceMode == kTraceNotReads && command != 4) || e != 0);
}

// Traces the response; outside TraceMode all, its request goes first again ("RRequest").
void traceResponse(PortState& ps, std::uint8_t command, std::int32_t e) {
  if (!responseTraced(ps, command, e)) return;
  if (ps.traceMode != kTraceAll) traceFrame(ps, "RRequest", ps.txFrame, ps.txLength);
  if (e != 0) {
    traceFrameWithCode(ps, "Response ", e, ps.rxFrame, ps.rxLength);
  } else {
    traceFrame(ps, "Response", ps.rxFrame, ps.rxLength);
  }
}

// A probe that the unit refused with exception 2 or 3 still shows the unit answers; any other
// failure of a probe takes the unit offline.
std::int32_t settleProbe(UnitRecord* u, std::uint8_t command, std::int32_t e) {
  if (!isProbe(command) || e == 0) return e;
  if (e == err::kExceptionBase + 2 || e == err::kExceptionBase + 3) return 0;
  if (u != nullptr) u->flags &= ~kUnitOnline;
  return e;
}

// Completes the first record of the frame with the outcome (a bit write's first frame goes on
// to its second) and schedules the next send.
void completeExchange(PortState& ps, CommandRecord& r, std::uint8_t command, std::int32_t e) {
  ps.portError = e;
  r.error = e;
  if (command == kCommandBitWrite) {
    endBitWriteFrame(ps, r, e);
  } else {
    completeRecord(r);
  }
  ps.rxLength = 0;
  scheduleSend(ps);
}

// Ends the exchange in flight: checks the response, hands out the data, completes the records.
void finishExchange(PortState& ps) {
  settleQuiet(ps, answerAccepted(ps));
  std::uint8_t command = 0;
  CommandRecord* r = takeFrameRecord(ps, &command);
  if (r == nullptr) {
    dropUnclaimedResponse(ps);
    return;
  }
  UnitRecord* u = unitAt(ps, r->unit);
  std::int32_t e = classifyOutcome(ps, u);
  e = handOutResponse(ps, *r, command, e);
  if (e != 0) frameRecordCount(ps) = 0;  // the rest of the frame's reads are framed again alone
  traceResponse(ps, command, e);
  e = settleProbe(u, command, e);
  completeExchange(ps, *r, command, e);
}

// Reads and drops what the port holds (bytes that arrive while no response is awaited); the
// silence of a quiet starts again when there were any.
void drainPort(PortState& ps) {
  std::uint8_t scratch[kMaxResponseBytes];
  std::int16_t count = kMaxResponseBytes;
  ctRegion().portRead(ps.portHandle, scratch, &count);
  if (count > 0) restartSilence(ps);
}

// Set when a step of the cycle found TransferActive set and did nothing.
std::int32_t& heldByTransfer(PortState& ps) {
  return ps.driverPrivate[1];
}

// Sends the frame in txFrame as a new exchange, with its full retransmission count.
void sendAfresh(PortState& ps) {
  ps.retriesLeft = static_cast<std::int8_t>(driverInfo().retries & 0xFF);
  ps.rxLength = 0;
  unansweredSends(ps) = 0;
  ps.phase = kPhaseAwaitingResponse;
  transmit(ps);
  armResponseTimer(ps);
  countUp(ps, kFramesTransmitted);
}

// Picks up a channel that a transfer held. Answers to the transfer's last requests may still be
// on their way: the channel first keeps a quiet, counted as if a frame had gone out now. A frame
// that was in flight is then sent afresh (its answer went to the transfer, which purges the
// port); otherwise a channel with a send due or requests waiting schedules its next send.
void resume(PortState& ps) {
  heldByTransfer(ps) = 0;
  quietFlags(ps) &= ~kLentToTransfer;
  startQuiet(ps, nowTick());
  if (ps.phase == kPhaseAwaitingResponse) {
    disarmTimer(ps.responseTimer);
    ps.rxLength = 0;
    unansweredSends(ps) = 0;
    quietFlags(ps) |= kResendAfterQuiet;
    ps.phase = kPhaseSendScheduled;
    armSendTimer(ps, quietLeft(ps));
  } else if (ps.phase != kPhaseIdle || !queuesEmpty(ps)) {
    scheduleSend(ps);
  }
}

// After a quiet that followed a transfer: the frame that was in flight goes out again, unless its
// records were all taken away meanwhile (flush, cancels).
bool resendHeldFrame(PortState& ps) {
  if ((quietFlags(ps) & kResendAfterQuiet) == 0) return false;
  quietFlags(ps) &= ~kResendAfterQuiet;
  if (frameRecordCount(ps) == 0) return false;
  sendAfresh(ps);
  return true;
}

// Whether a step stops here: while TransferActive is set it does nothing (the channel is marked
// held); the first step after the flag is cleared resumes a held channel instead of its own work,
// so the resumption runs once whichever comes first, this step or resumeChannel.
bool stoppedByTransfer(PortState& ps) {
  if (transferActive()) {
    heldByTransfer(ps) = 1;
    return true;
  }
  if (heldByTransfer(ps) == 0 && (quietFlags(ps) & kLentToTransfer) == 0) return false;
  resume(ps);
  return true;
}

template <typename Work>
void underChannelLock(int channel, Work work) {
  plat::CriticalSectionLock guard(channelLock(channel));
  if (PortState* ps = channelAt(channel)) work(*ps);
}

}  // namespace

void scheduleSend(PortState& ps) {
  ps.phase = kPhaseSendScheduled;
  std::int32_t delay = driverInfo().sendDelay;
  const std::int32_t quiet = quietLeft(ps);
  if (quiet > delay) delay = quiet;
  if (delay != 0) {
    armSendTimer(ps, delay);
  } else {
    sendStep(ps);
  }
}

void sendStep(PortState& ps) {
  // A loop rather than recursion: each request that cannot be framed completes and the next
  // one is due at once.
  for (;;) {
    if (stoppedByTransfer(ps)) return;
    if (const std::int32_t quiet = quietLeft(ps)) {
      ps.phase = kPhaseSendScheduled;
      armSendTimer(ps, quiet);
      return;
    }
    if (resendHeldFrame(ps)) return;
    if (buildNextFrame(ps)) {
      sendAfresh(ps);
      return;
    }
    if (ps.phase == kPhaseIdle) return;
    ps.phase = kPhaseSendScheduled;
    if (driverInfo().sendDelay != 0) {
      armSendTimer(ps, driverInfo().sendDelay);
      return;
    }
  }
}

void responseTimeout(PortState& ps) {
  if (stoppedByTransfer(ps)) return;
  if (ps.phase != kPhaseAwaitingResponse) return;  // a late expiry of a disarmed timer
  if (const std::int32_t left = msUntil(responseDueTick(ps), driverInfo().responseTimeout)) {
    // An expiry of an earlier arm that the host delivered after the timer was disarmed or armed
    // again: the time-out of the frame in flight has not run out, and runs on.
    armTimer(ps.responseTimer, left);
    return;
  }
  countUp(ps, kResponseTimeouts);
  if (ps.retriesLeft > 0) {
    countUp(ps, kRetransmissions);
    --ps.retriesLeft;
    ps.rxLength = 0;
    transmit(ps);
    armResponseTimer(ps);
    return;
  }
  if (ps.portError == 0) ps.portError = err::kTimeout;
  finishExchange(ps);
}

void receiveStep(PortState& ps) {
  if (stoppedByTransfer(ps)) return;
  if (ps.phase != kPhaseAwaitingResponse) {
    // No answer is awaited: during a quiet or with requests queued the bytes are dropped (and
    // the silence starts again); otherwise they are left where they are.
    if (quietLeft(ps) != 0 || !queuesEmpty(ps)) drainPort(ps);
    return;
  }
  // An answer is awaited even when every record of its frame was cancelled: it is read (and
  // found unclaimed), so the channel goes on and the bytes cannot pass for a later answer.
  const std::int32_t pad = settings().pad.load();
  const std::int16_t room = static_cast<std::int16_t>(kMaxResponseBytes - ps.rxLength);
  std::int16_t got = room;
  std::int16_t code = ctRegion().portRead(ps.portHandle, ps.rxFrame + ps.rxLength, &got);
  if (code == ctregion::kReadCodeNoData) code = 0;
  if (got < 0) got = 0;
  const bool overrun = got > room;  // the host delivered more than it was asked for
  if (overrun) got = room;
  bool whole = false;
  if ((pad != 0 || code == 0) && (got > 0 || overrun)) {
    if (ps.rxLength == 0) {
      std::int32_t first = 0;
      while (first < got && ps.rxFrame[first] != ps.txFrame[0]) ++first;
      std::memmove(ps.rxFrame, ps.rxFrame + first, static_cast<std::size_t>(got - first));
      ps.rxLength = static_cast<std::int16_t>(got - first);
    } else {
      ps.rxLength = static_cast<std::int16_t>(ps.rxLength + got);
    }
    if (overrun && ps.portError == 0) {
      ps.portError = err::kResponseTooLong;
      whole = true;
    }
    if (ps.portError == 0) whole = wholeFrame(ps);
  } else if (ps.portError == 0 && code != 0) {
    if (pad != 0) {
      if (ps.traceFunction != nullptr) {
        traceFrameWithCode(ps, "Response Error ", code, ps.rxFrame, ps.rxLength + got);
      }
      ps.rxLength = 0;
    } else {
      ps.portError = code;
    }
  }
  if (whole) {
    countUp(ps, kFramesReceived);
    disarmTimer(ps.responseTimer);
    finishExchange(ps);
  }
}

void ZELK_CDECL onSendTimer(std::int16_t channel) {
  underChannelLock(channel, [](PortState& ps) {
    if (ps.phase != kPhaseSendScheduled) return;
    if (const std::int32_t left = msUntil(sendDueTick(ps), longestSendWait())) {
      armTimer(ps.sendTimer, left);  // an expiry of an earlier arm: the delay runs on
      return;
    }
    sendStep(ps);
  });
}

void ZELK_CDECL onResponseTimer(std::int16_t channel) {
  underChannelLock(channel, [](PortState& ps) { responseTimeout(ps); });
}

void ZELK_CDECL onReceiveNotification(std::int16_t channel) {
  underChannelLock(channel, [](PortState& ps) {
    countUp(ps, kReceiveNotifications);
    receiveStep(ps);
  });
}

void pollReceive(int channel) {
  underChannelLock(channel, [](PortState& ps) { receiveStep(ps); });
}

void resumeChannel(int channel) {
  underChannelLock(channel, [](PortState& ps) {
    if (!transferActive() && (heldByTransfer(ps) != 0 || (quietFlags(ps) & kLentToTransfer) != 0)) {
      resume(ps);
    }
  });
}

void noteLentTransmission(PortState& ps) {
  quietFlags(ps) |= kLentToTransfer;
}

}  // namespace zelk
