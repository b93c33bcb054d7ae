// A small in-process I/O server for the driver's unit tests.
#include "fake_host.h"

#include <cstdarg>
#include <stdexcept>

namespace zelk::test {

namespace {

// Puts one FakeHost object behind the table of plain C callbacks that the driver calls. Those
// callbacks carry no context pointer, so they reach the object through g_host, which the
// constructor sets and the destructor clears; a FakeHost must therefore exist before a callback
// that uses it runs. Bytes from deliver wait in input until portRead drains them, and portWrite
// records output until takeFrames collects it. Time stands still except in advance, which runs the
// timer handlers on the test's own stack.
FakeHost* g_host = nullptr;

// Queues: a singly linked list through the record's first host link.
CommandRecord*& nextOf(CommandRecord* r) {
  // The link is stored inside the record itself, so a record can sit in one queue at a time;
  // appending it to a second one would cut the first queue's chain.
  return reinterpret_cast<CommandRecord*&>(r->hostLink[0]);
}
HostQueue*& ownerOf(CommandRecord* r) {
  return reinterpret_cast<HostQueue*&>(r->hostLink[1]);
}
CommandRecord*& headOf(HostQueue* q) {
  return reinterpret_cast<CommandRecord*&>(q->head);
}
CommandRecord*& tailOf(HostQueue* q) {
  return reinterpret_cast<CommandRecord*&>(q->tail);
}

void ZELK_CDECL queueAppend(HostQueue* q, CommandRecord* r) {
  nextOf(r) = nullptr;
  ownerOf(r) = q;
  // A null tail means an empty queue, so head and tail must become null together.
  if (tailOf(q)) {
    nextOf(tailOf(q)) = r;
  } else {
    headOf(q) = r;
  }
  tailOf(q) = r;
  ++q->count;
}
CommandRecord* ZELK_CDECL queueTakeHead(HostQueue* q) {
  CommandRecord* r = headOf(q);
  if (!r) return nullptr;
  headOf(q) = nextOf(r);
  // Without this, the next append would link its record behind the one just taken, and the head
  // would stay null.
  if (!headOf(q)) tailOf(q) = nullptr;
  nextOf(r) = nullptr;
  ownerOf(r) = nullptr;
  --q->count;
  return r;
}
std::uint8_t ZELK_CDECL queueRemove(HostQueue* q, CommandRecord* r) {
  CommandRecord* prev = nullptr;
  for (CommandRecord* c = headOf(q); c; prev = c, c = nextOf(c)) {
    // The loop step still runs after continue, so prev trails c by one record.
    if (c != r) continue;
    if (prev) {
      nextOf(prev) = nextOf(c);
    } else {
      headOf(q) = nextOf(c);
    }
    // When the removed record was the sole one, prev is null and the queue becomes properly empty.
    if (tailOf(q) == c) tailOf(q) = prev;
    nextOf(c) = nullptr;
    ownerOf(c) = nullptr;
    --q->count;
    return 1;
  }
  return 0;
}
std::int16_t ZELK_CDECL queueNotEmpty(HostQueue* q) {
  return headOf(q) ? 1 : 0;
}
CommandRecord* ZELK_CDECL queueHead(HostQueue* q) {
  return headOf(q);
}
CommandRecord* ZELK_CDECL queueNext(CommandRecord* r) {
  return nextOf(r);
}

void ZELK_CDECL reportError(CommandRecord* r) {
  g_host->reported.push_back(r);
}
std::uint16_t ZELK_CDECL crc16(std::int16_t method, std::uint16_t initial,
                               const std::uint8_t* bytes, std::int16_t length) {
  // modbusCrc has its start value built in, so another method or start value cannot be honoured;
  // the fixed result then shows up as a wrong CRC in the frame.
  if (method != ctregion::kCrcMethodModbus || initial != 0xFFFF || length < 0) return 0xDEAD;
  return modbusCrc(bytes, static_cast<std::size_t>(length));
}
std::int16_t ZELK_CDECL portOpen(const char* name, std::int16_t* handle, std::int16_t*) {
  g_host->openedPortName = name;
  *handle = 42;
  return g_host->openResult;
}
std::int16_t ZELK_CDECL portNotify(std::int16_t handle, ChannelFunction f, std::int16_t channel,
                                   std::int16_t mode) {
  // 42 is the handle portOpen gives out, so a driver that mixes up its handles fails here at once.
  if (handle != 42 || mode != 1) throw std::logic_error("bad notify arguments");
  ++g_host->notifyCalls;
  g_host->receiveHandler = f;
  g_host->receiveChannel = channel;
  // The handler is stored even when notifyResult reports a failure, and removing it with a null
  // pointer returns 0 whatever notifyResult holds.
  return f ? g_host->notifyResult : 0;
}
std::int16_t ZELK_CDECL portPurge(std::int16_t) {
  ++g_host->purges;
  if (g_host->purgeResult == 0) g_host->input.clear();  // what has arrived; not what is coming
  return g_host->purgeResult;
}
std::int16_t ZELK_CDECL readPort(std::int16_t, std::uint8_t* buffer, std::int16_t* count) {
  return g_host->portRead(buffer, count);
}
std::int16_t ZELK_CDECL writePort(std::int16_t, const std::uint8_t* bytes, std::int16_t length) {
  return g_host->portWrite(bytes, length);
}
std::int32_t ZELK_CDECL command2(std::int16_t* handle, CommandRecord*) {
  g_host->command2Handles.push_back(handle);
  return g_host->command2Result;
}
const char* ZELK_CDECL iniText(const char*, const char*, const char* d) {
  return d;
}
std::int32_t ZELK_CDECL iniNumber(const char* section, const char* key, std::int32_t d) {
  if (std::string(section) != "ZELK") throw std::logic_error("unexpected ini section");
  // Keys are recorded before the lookup, so a test also sees those that fell back to the default.
  g_host->iniKeysRead.push_back(key);
  auto it = g_host->iniNumbers.find(key);
  return it == g_host->iniNumbers.end() ? d : it->second;
}

std::int32_t ZELK_CDECL serviceEntry(std::int32_t number, ...) {
  va_list args;
  va_start(args, number);
  std::int32_t a = 0;
  std::intptr_t b = 0;
  // The types of the variadic arguments depend on the service number, so they are unpacked here
  // into two plain values, with b wide enough for a function pointer. Numbers without a case take
  // no arguments, and service rejects the unknown ones.
  switch (number) {
    case kServiceCreateTimer:
      a = va_arg(args, int);
      b = reinterpret_cast<std::intptr_t>(va_arg(args, ChannelFunction));
      break;
    case kServiceArmTimer:
    case kServiceElapsed:
      a = va_arg(args, int);
      b = va_arg(args, int);
      break;
    case kServiceDisarmTimer:
    case kServiceDeleteTimer:
      a = va_arg(args, int);
      break;
    default:
      break;
  }
  va_end(args);
  return g_host->service(number, a, b);
}

}  // namespace

// Works bit by bit from the low end with the reflected polynomial. For 01 03 00 00 00 0A the
// result is 0xCDC5, which goes on the wire as C5 CD.
std::uint16_t modbusCrc(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

Bytes withCrc(Bytes frame) {
  const std::uint16_t crc = modbusCrc(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

FakeHost::FakeHost() {
  // A throw here leaves g_host on the first host, because the destructor does not run for an
  // object whose constructor failed.
  if (g_host) throw std::logic_error("one fake host at a time");
  g_host = this;
  // The initialisers are matched by position, so their order must follow the fields of
  // ctregion::Api.
  api_ = {reportError, crc16,     queueAppend, queueTakeHead, queueRemove, queueNotEmpty,
          queueHead,   queueNext, portOpen,    portNotify,    portPurge,   readPort,
          writePort,   command2,  iniText,     iniNumber};
}

FakeHost::~FakeHost() {
  g_host = nullptr;
}

HostServiceEntry FakeHost::serviceEntry() const {
  // The qualified name is needed; inside the class the bare name means this member function.
  return zelk::test::serviceEntry;
}

FakeHost& host() {
  return *g_host;
}

std::int32_t FakeHost::service(std::int32_t number, std::int32_t a, std::intptr_t b) {
  switch (number) {
    case kServiceCreateTimer: {
      // The count falls only while failTimerCreation is set. Starting from 2, two creations
      // succeed and the third fails; the default of -1 fails the first.
      if (failTimerCreation && failTimerCreationAfter-- <= 0) return -1;
      Timer t;
      t.channel = static_cast<std::int16_t>(a);
      t.handler = reinterpret_cast<ChannelFunction>(b);
      t.alive = true;
      timers.push_back(t);
      // The id is the index in timers. Deleted timers keep their entry, so ids stay valid and are
      // not reused.
      return static_cast<std::int32_t>(timers.size() - 1);
    }
    case kServiceArmTimer: {
      Timer& t = timers.at(static_cast<std::size_t>(a));
      t.armed = true;
      t.due = now + static_cast<std::uint64_t>(b);
      t.lastDuration = static_cast<std::int32_t>(b);
      return 0;
    }
    case kServiceDisarmTimer:
      timers.at(static_cast<std::size_t>(a)).armed = false;
      return 0;
    case kServiceDeleteTimer:
      timers.at(static_cast<std::size_t>(a)).alive = false;
      timers.at(static_cast<std::size_t>(a)).armed = false;
      return 0;
    case kServiceTime:
      return static_cast<std::int32_t>(clock.tickCount());
    case kServiceElapsed:
      return static_cast<std::int32_t>(clock.tickCount()) - static_cast<std::int32_t>(b);
    default:
      throw std::logic_error("unexpected host service");
  }
}

std::int16_t FakeHost::portRead(std::uint8_t* buffer, std::int16_t* count) {
  readRequests.push_back(*count);
  std::int16_t n = 0;
  // Bytes beyond the requested count stay in input for the next read, and a short input gives a
  // short count.
  while (n < *count + extraReadBytes && !input.empty()) {
    buffer[n++] = input.front();
    input.pop_front();
  }
  *count = n;
  return readCode;
}

std::int16_t FakeHost::portWrite(const std::uint8_t* bytes, std::int16_t length) {
  writes.emplace_back(bytes, bytes + length);
  // The whole frame is recorded even when a short write is reported: length 8 with writeShortBy 3
  // returns 5.
  return static_cast<std::int16_t>(length - writeShortBy);
}

void FakeHost::deliver(const Bytes& bytes) {
  input.insert(input.end(), bytes.begin(), bytes.end());
  // The bytes are queued first because the handler reads them back through portRead during this
  // call.
  if (receiveHandler) receiveHandler(receiveChannel);
}

std::vector<Bytes> FakeHost::takeFrames() {
  std::vector<Bytes> frames;
  for (Bytes& w : writes) {
    // An empty write counts as a frame; a pad write is one or more bytes, all 0xFF.
    bool pad = !w.empty();
    for (std::uint8_t b : w) pad = pad && b == 0xFF;
    if (!pad) frames.push_back(std::move(w));
  }
  writes.clear();
  return frames;
}

void FakeHost::advance(std::uint32_t ms) {
  const std::uint64_t end = now + ms;
  for (;;) {
    Timer* next = nullptr;
    for (Timer& t : timers) {
      // The strict comparison lets the timer created first win when two fall due together. The
      // search restarts after each handler, so a timer armed by a handler also fires if it falls
      // due before end.
      if (t.alive && t.armed && t.due <= end && (!next || t.due < next->due)) next = &t;
    }
    if (!next) break;
    clock.advance(static_cast<std::uint32_t>(next->due - now));
    now = next->due;
    // Disarmed before the call, so a handler that arms its own timer again is not undone. next is
    // not used afterwards, since a handler that creates a timer may move the vector's storage.
    next->armed = false;
    next->handler(next->channel);
  }
  clock.advance(static_cast<std::uint32_t>(end - now));
  now = end;
}

int FakeHost::armedTimers() const {
  int n = 0;
  for (const Timer& t : timers) n += t.alive && t.armed;
  return n;
}

int FakeHost::aliveTimers() const {
  int n = 0;
  for (const Timer& t : timers) n += t.alive;
  return n;
}

}  // namespace zelk::test
