// The line worker: station polls in fair turns, retries, read groups, writes and read-backs.
#include "lines/line_worker.h"

#include <orvan.h>
#include <platform/clock.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/log.h"
#include "history/alarm_records.h"
#include "history/history_position.h"
#include "history/history_records.h"
#include "outbox/outbox.h"

namespace edge {

// A reading below the last one counts as one wrap of the 32-bit tick count and adds 2^32:
// 0xFFFFFFF0 followed by 0x10 gives 0x100000010. It must therefore be called at least once per
// wrap, about 49.7 days. The lock keeps reading and comparing together; otherwise an older reading
// arriving late from another thread would pass for a wrap.
std::uint64_t MonotonicMs::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint32_t t = plat::tickCount();
  if (started_ && t < last_) high_ += std::uint64_t(1) << 32;
  started_ = true;
  last_ = t;
  return high_ + t;
}

// This clock can be set or jump, so it serves for timestamps only; waits, schedules and round
// trips use clock_.
std::uint64_t calendarMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

namespace {

std::int32_t orvanKind(TagKind k) {
  return k == TagKind::Bit    ? ORVAN_KIND_BIT
         : k == TagKind::Word ? ORVAN_KIND_WORD
                              : ORVAN_KIND_DOUBLE_WORD;
}

// Codes strictly between the two limits mean the RTU did answer, so exchange does not repeat the
// request.
bool isException(std::uint32_t error) {
  return error > ORVAN_E_COMM && error < ORVAN_E_DISCONNECTED;
}

}  // namespace

LineWorker::LineWorker(const Config& config, std::size_t line, Metrics& metrics, EventSink& sink,
                       Outbox* outbox)
    : config_(config),
      line_(config.lines[line]),
      lineIndex_(line),
      metrics_(metrics),
      sink_(sink),
      outbox_(outbox) {
  const std::uint64_t now = clock_.now();
  for (std::size_t i = 0; i < config.stations.size(); ++i) {
    const StationConfig& st = config.stations[i];
    if (st.lineIndex != line) continue;
    stations_.push_back({i, &st, planReads(st.tags), i});
    StationTiming timing;
    timing.pollMs = st.pollMs;
    timing.offlineAfter = st.offlineAfter;
    timing.reprobeMaxMs = st.reprobeMaxS * 1000;
    schedules_.emplace_back(timing, now);
  }
}

LineWorker::~LineWorker() {
  stop();
}

bool LineWorker::carries(std::size_t station) const {
  for (const Station& s : stations_)
    if (s.index == station) return true;
  return false;
}

void LineWorker::start() {
  thread_ = std::thread([this] { run(); });
}

// The flag is set under the mutex so that the waiting thread cannot miss it. The handle is closed
// only after the join, because the thread uses it without a lock. A second call, as from the
// destructor, finds nothing to join and no open handle. An exchange under way is finished first.
void LineWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  closeHandle();
}

// Only queues: the worker thread does the sending, since the handle and the stations are not
// locked. The outcome comes back as an event through the sink.
void LineWorker::requestWrite(const WriteRequest& request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.push_back(request);
  }
  wake_.notify_all();
}

// Each pass does one thing, in this order: a queued write, a due poll, one step of history, or a
// wait. Starting over after each lets a write go ahead of the remaining polls, and polls go ahead
// of a long history download.
void LineWorker::run() {
  for (;;) {
    WriteRequest w;
    bool haveWrite = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_) return;
      if (!writes_.empty()) {
        w = writes_.front();
        writes_.pop_front();
        haveWrite = true;
      }
    }
    if (haveWrite) {
      write(w);
      continue;
    }
    const std::uint64_t now = clock_.now();
    std::uint64_t wakeAt = now + 1000;
    const int next = pickDue(schedules_, now, &wakeAt);
    if (next >= 0) {
      poll(static_cast<std::size_t>(next));
      continue;
    }
    if (outbox_ && historyTurn(now, &wakeAt)) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    // The test keeps the unsigned difference from wrapping when wakeAt is not ahead of now.
    const std::uint64_t waitMs = std::min<std::uint64_t>(wakeAt > now ? wakeAt - now : 0, 1000);
    // The condition is tested before sleeping too, so a write or a stop that came after the check
    // at the top of the loop ends the wait at once.
    wake_.wait_for(lock, std::chrono::milliseconds(waitMs),
                   [this] { return stop_ || !writes_.empty(); });
  }
}

// The line is opened when first needed and then kept open across exchanges; after closeHandle the
// next call opens it again and sets the timeout anew.
bool LineWorker::ensureOpen() {
  if (handle_ != ORVAN_INVALID_HANDLE) return true;
  const char* name = line_.serial ? line_.device.c_str() : line_.tcp.c_str();
  handle_ = OrvanOpenComA(name, line_.serial ? line_.baud : 0, line_.parity, 8, line_.stopBits);
  if (handle_ == ORVAN_INVALID_HANDLE) return false;
  OrvanSetTimeout(handle_, line_.timeoutMs);
  return true;
}

void LineWorker::closeHandle() {
  if (handle_ != ORVAN_INVALID_HANDLE) OrvanCloseCom(handle_);
  handle_ = ORVAN_INVALID_HANDLE;
}

// Every request to an RTU goes through here, which keeps the line's gap and the metrics in one
// place. Only silence and link errors are tried again; success or an exception answer returns at
// once. After the last attempt the result is that of the last failure. The call may run several
// times, so it must be repeatable.
LineWorker::Exchange LineWorker::exchange(const Station& s, std::uint32_t attempts,
                                          const std::function<bool(std::uint32_t)>& call) {
  StationMetrics& m = metrics_.station(s.metric);
  Exchange result = Exchange::NoAnswer;
  for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
    // The line's pause between the end of one exchange and the next request.
    std::uint64_t now = clock_.now();
    // With a gap of 50 ms, a last end at 1000 and now 1020, it sleeps 30 ms.
    if (line_.gapMs && now < lastExchangeEnd_ + line_.gapMs)
      plat::sleepMs(static_cast<std::uint32_t>(lastExchangeEnd_ + line_.gapMs - now));
    if (!ensureOpen()) {
      m.linkErrors++;
      result = Exchange::LinkError;
      break;  // nothing was sent: the next poll opens again
    }
    const std::uint64_t started = clock_.now();
    m.requests++;
    const bool ok = call(handle_);
    // Read straight after the call, before another library call could replace it.
    const std::uint32_t error = ok ? 0 : OrvanGetLastError();
    const std::uint64_t ended = clock_.now();
    lastExchangeEnd_ = ended;
    metrics_.line(lineIndex_).busyMs += ended - started;
    m.roundTrip.observe(static_cast<std::uint32_t>(ended - started));
    if (ok) return Exchange::Ok;
    if (isException(error)) {
      m.exceptions++;
      return Exchange::Exception;
    }
    if (error == ORVAN_E_COMM) {
      m.timeouts++;
      result = Exchange::NoAnswer;
    } else {
      // A socket error or a lost carrier: the connection is opened again for the next attempt.
      m.linkErrors++;
      result = Exchange::LinkError;
      // A serial handle stays open. A TCP one is dropped, so ensureOpen connects again on the next
      // attempt or, after the last one, in the next exchange.
      if (!line_.serial) closeHandle();
    }
  }
  return result;
}

// False means no answer, and samples is left untouched. An exception answer still returns true:
// the station is alive, and the block's tags are reported with quality 0 and no value read.
bool LineWorker::readBlock(const Station& s, const ReadBlock& b, std::uint32_t attempts,
                           std::vector<TagSample>& samples, Exchange* result) {
  std::vector<std::int32_t> values(static_cast<std::size_t>(b.count), 0);
  *result = exchange(s, attempts, [&](std::uint32_t h) {
    return OrvanReadAbsolute(h, s.config->address, orvanKind(b.kind), b.address, b.count,
                             values.data(), 0) != 0;
  });
  if (*result == Exchange::NoAnswer || *result == Exchange::LinkError) return false;
  for (const auto& [offset, tag] : b.tags) {
    TagSample sample;
    sample.tag = tag;
    if (*result == Exchange::Ok) {
      sample.raw = static_cast<std::uint32_t>(values[static_cast<std::size_t>(offset)]);
      sample.quality = 192;
    } else {
      sample.quality = 0;
    }
    samples.push_back(sample);
  }
  return true;
}

// Reads all blocks of one station, lets its schedule judge the outcome as a whole, and posts at
// most one event. One unanswered block makes the entire poll a failure.
void LineWorker::poll(std::size_t i) {
  Station& s = stations_[i];
  StationSchedule& sched = schedules_[i];
  // A station being probed gets a single attempt, so that a silent one does not hold up the others
  // on the line for all the retries.
  const std::uint32_t attempts = sched.probing() ? 1 : line_.retries;
  StationEvent ev;
  ev.station = s.index;
  bool answered = true;
  for (const ReadBlock& b : s.blocks) {
    Exchange result;
    if (!readBlock(s, b, attempts, ev.samples, &result)) {
      answered = false;
      if (result == Exchange::LinkError) ev.detail = "link error";
      // The remaining blocks are not tried, as each could cost the full timeouts again.
      break;
    }
  }
  ev.timestampMs = calendarMs();
  metrics_.station(s.metric).polls++;
  const std::uint64_t now = clock_.now();
  const Transition t = answered ? sched.answered(now) : sched.failed(now);
  metrics_.station(s.metric).state = sched.state() == StationState::Online    ? 1
                                     : sched.state() == StationState::Offline ? 2
                                                                              : 0;
  if (t == Transition::WentOnline) {
    // Back (or there for the first time): its history fills the gap first.
    s.historyAt = now;
    // Tables read before go on from their stored positions, so starting at table 1 again does not
    // repeat their records.
    s.nextTable = 1;
  }
  // A failure in here does not change the poll's outcome, which the schedule already has.
  if (answered && outbox_ && s.config->alarms) checkAlarms(s);
  if (answered) {
    ev.kind =
        t == Transition::WentOnline ? StationEvent::Kind::WentOnline : StationEvent::Kind::Poll;
  } else if (t == Transition::WentOffline) {
    ev.kind = StationEvent::Kind::WentOffline;
    // Blocks read before the failing one may have left samples; a failed poll reports none.
    ev.samples.clear();
  } else if (t == Transition::FirstFailure) {
    ev.kind = StationEvent::Kind::FirstFailure;
    ev.samples.clear();
  } else {
    // Other failures change nothing for the receiver, so no event is posted.
    return;
  }
  sink_.post(std::move(ev));
}

// A request for a station of another line is dropped without an event. Apart from
// kAcknowledgeAlarms, w.tag must be a valid index into the station's tags, as it is not checked
// here.
void LineWorker::write(const WriteRequest& w) {
  const Station* s = nullptr;
  for (const Station& st : stations_)
    if (st.index == w.station) s = &st;
  if (!s) return;
  if (w.tag == kAcknowledgeAlarms) {
    acknowledgeAlarms(*s);
    return;
  }
  const TagConfig& tag = s->config->tags[w.tag];
  StationEvent ev;
  ev.station = w.station;
  const Exchange written = exchange(*s, line_.retries, [&](std::uint32_t h) {
    return OrvanWriteAbsolute(h, s->config->address, orvanKind(tag.kind), tag.address, 1, &w.raw,
                              0) != 0;
  });
  if (written != Exchange::Ok) {
    ev.kind = StationEvent::Kind::WriteFailed;
    ev.detail = written == Exchange::Exception ? "the RTU refused it (exception answer)"
                                               : "no answer from the RTU";
    ev.samples.push_back({w.tag, 0, 0});
    ev.timestampMs = calendarMs();
    sink_.post(std::move(ev));
    return;
  }
  // The tag is read back as a block of one, so the event carries what the RTU now holds and not
  // the value that was sent.
  ReadBlock b;
  b.kind = tag.kind;
  b.address = tag.address;
  b.count = 1;
  b.tags.push_back({0, w.tag});
  Exchange result;
  ev.kind = StationEvent::Kind::WriteDone;
  if (!readBlock(*s, b, line_.retries, ev.samples, &result)) {
    ev.kind = StationEvent::Kind::WriteFailed;
    ev.detail = "written, but not read back (no answer)";
  }
  ev.timestampMs = calendarMs();
  sink_.post(std::move(ev));
}

}  // namespace edge

namespace edge {

// A count in the configuration comes first, and only without one is the RTU asked. A sampling
// count of 3 gives 5 tables. On failure it returns 0, which historyTurn takes as unknown and asks
// again in a later turn.
std::int32_t LineWorker::tableCount(const Station& s) {
  if (s.config->historyTables) return static_cast<std::int32_t>(s.config->historyTables);
  if (s.config->deviceType == 257) return 128;
  // Device type 0: two chronologies and the sampling tables counted at 0x01D0 of bank 0.
  std::uint8_t sampling = 0;
  const Exchange r = exchange(s, line_.retries, [&](std::uint32_t h) {
    return OrvanReadMemory(h, s.config->address, 0x01D0, 0, 1, &sampling, 0) != 0;
  });
  return r == Exchange::Ok ? 2 + sampling : 0;
}

// On false, *result tells the cause: anything but Ok is the exchange, while Ok means the outbox
// could not be written. In both cases the stored position is unchanged, so the same records come
// again next time.
bool LineWorker::downloadTable(Station& s, std::int32_t table, Exchange* result, bool* cut) {
  const std::string key = positionKey(s.config->name, table);
  const HistoryPosition position = positionOf(outbox_->state(key, "0"));
  *cut = false;
  HistoryRecord* records = nullptr;
  std::int32_t count = 0;
  *result = exchange(s, 1, [&](std::uint32_t h) {
    return OrvanDownloadDB(h, s.config->deviceType, s.config->address, 0, table, 0, 0,
                           downloadSince(position), nullptr, &records, &count, 0) != 0;
  });
  if (*result != Exchange::Ok) {
    if (records) OrvanFree(records);
    return false;
  }
  // The records are copied into fresh, so the library's array can be freed right after. A negative
  // count is taken as none.
  const NewRecords fresh = newRecords(*s.config, table, records, std::max(count, 0), position);
  OrvanFree(records);
  if (fresh.outbox.empty()) return true;
  // The records that fit under the bound, and the position over those only, in one transaction:
  // the rest stays on the RTU for a later download.
  std::size_t stored = 0;
  std::string why;
  // The outbox settles how many records fit and asks for the matching position: if 60 of 100 fit,
  // it is the position after the 60th, and *cut becomes true.
  if (!outbox_->appendWithin(
          fresh.outbox,
          [&](std::size_t n) {
            return std::vector<StateUpdate>{
                {key, positionText(positionAfter(position, fresh.history, n))}};
          },
          &stored, &why)) {
    logLine("station " + s.config->name + ": outbox not written: " + why);
    return false;
  }
  *cut = stored < fresh.outbox.size();
  if (stored > 0) sink_.outboxGrew();
  return true;
}

// True means a turn was spent and the loop should start over; false means wait until *wakeAt. The
// first due station in the list goes on table by table until it is done, with polls and writes in
// between, and only then does the next one get its turn. Offline stations are passed over.
bool LineWorker::historyTurn(std::uint64_t now, std::uint64_t* wakeAt) {
  for (std::size_t i = 0; i < stations_.size(); ++i) {
    Station& s = stations_[i];
    if (!s.config->history || schedules_[i].state() != StationState::Online) continue;
    if (now < s.historyAt) {
      *wakeAt = std::min(*wakeAt, s.historyAt);
      continue;
    }
    if (outbox_->full()) {
      // The RTU keeps its records until the broker has taken some of the outbox's.
      *wakeAt = std::min(*wakeAt, now + 1000);
      return false;
    }
    if (s.tables == 0) s.tables = tableCount(s);
    Exchange result = Exchange::Ok;
    if (s.tables > 0 && s.nextTable <= s.tables) {
      bool cut = false;
      if (downloadTable(s, s.nextTable, &result, &cut) || result == Exchange::Exception) {
        // A table cut at the bound goes on from its position once the outbox has room again.
        if (cut) return true;
        // A table the RTU refuses (not configured) is passed over; the others go on.
        s.nextTable++;
        if (s.nextTable <= s.tables) return true;
      }
    }
    // Done, or the line failed: the next download starts after history_every_s (a failed one
    // also when the station comes back).
    const bool failed = s.tables == 0 || (s.nextTable <= s.tables);
    s.nextTable = 1;
    // With history every 3600 s, the next download comes after 3600 s, or 10 s if this one failed;
    // with 5 s it is 5 s in both cases. The clock is read again because the download itself took
    // time.
    s.historyAt =
        clock_.now() + (failed ? std::min<std::uint64_t>(10000, s.config->historyEveryS * 1000ull)
                               : s.config->historyEveryS * 1000ull);
    return true;
  }
  return false;
}

}  // namespace edge

namespace edge {

// The outcome goes to the log only; no event is posted.
void LineWorker::acknowledgeAlarms(const Station& s) {
  const std::int32_t code = 0x0081;
  const Exchange r = exchange(s, line_.retries, [&](std::uint32_t h) {
    return OrvanWriteAbsolute(h, s.config->address, ORVAN_KIND_WORD, 0x5618, 1, &code, 0) != 0;
  });
  logLine("station " + s.config->name +
          (r == Exchange::Ok ? ": alarms acknowledged" : ": alarms not acknowledged (no answer)"));
}

// Reads the two counters first and asks for the alerts only when the counters changed. Whatever
// fails on the way, the stored counters stay, and the next answered poll starts from them again.
void LineWorker::checkAlarms(Station& s) {
  std::int32_t values[2] = {0, 0};
  const Exchange r = exchange(s, 1, [&](std::uint32_t h) {
    return OrvanReadAbsolute(h, s.config->address, ORVAN_KIND_WORD, 0x5610, 2, values, 0) != 0;
  });
  if (r != Exchange::Ok) return;
  const std::string key = alarmStateKey(s.config->name);
  // The state is read from the outbox while the copy is empty, then kept in memory. "none" does
  // not parse as counters, so a station without a state has all its stored alerts taken.
  if (s.alarmState.empty()) s.alarmState = outbox_->state(key, "none");
  AlertCounters before, now;
  // Only the low 16 bits count, so a word that arrives sign-extended does not turn into a huge
  // number.
  now.stored = static_cast<std::uint32_t>(values[0]) & 0xFFFFu;
  now.newest = static_cast<std::uint32_t>(values[1]) & 0xFFFFu;
  std::uint64_t taken = 0;
  const bool known = countersOf(s.alarmState, &before, &taken);
  if (known && before.stored == now.stored && before.newest == now.newest) return;
  const std::uint32_t n = newAlerts(known ? &before : nullptr, now);
  AlertRecord* alerts = nullptr;
  std::int32_t* formats = nullptr;
  std::int32_t count = 0;
  const auto release = [&] {
    if (alerts) OrvanFree(alerts);
    if (formats) OrvanFree(formats);
  };
  // Counters can change without new alerts, as when the stack was emptied; the read is then
  // skipped, but the new counters are still stored below.
  if (n > 0) {
    const Exchange read = exchange(s, 1, [&](std::uint32_t h) {
      return OrvanReadMultipleAlertsWithFormat(
                 h, s.config->deviceType, static_cast<std::uint8_t>(s.config->address),
                 -static_cast<std::int32_t>(n), static_cast<std::int32_t>(now.newest), &alerts,
                 &formats, &count, 0) != 0;
    });
    if (read != Exchange::Ok) {
      release();
      return;  // the next poll tries again: the counters were not taken
    }
  }
  // The total grows by the alerts received, not by the number asked for, so the next keys follow
  // on without a gap.
  const std::string state = countersText(now, taken + static_cast<std::uint64_t>(count));
  std::string why;
  // The counters move on only with the alerts, in one transaction: none lost, none twice.
  if (outbox_->append(alarmRecords(*s.config, alerts, formats, count, taken, calendarMs()),
                      {{key, state}}, &why)) {
    // The copy follows only after the outbox has stored the same text, so the two cannot differ
    // after a failed write.
    s.alarmState = state;
    if (count > 0) sink_.outboxGrew();
  } else {
    logLine("station " + s.config->name + ": outbox not written: " + why);
  }
  // Released only now, because alarmRecords reads both arrays while it builds the records.
  release();
}

}  // namespace edge
