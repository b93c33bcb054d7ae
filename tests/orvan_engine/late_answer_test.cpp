// A late answer on a lent channel that really reaches the line while the next request waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/request_engine.h"
#include "engine_fixture.h"
#include "platform/clock.h"
#include "rtu_sim/crc.h"

namespace engine_test {
namespace {

// One answer the scripted station puts on the line for a write: `delayMs` after the write, the
// answer to that request, with its check bytes broken when `brokenCrc`.
struct Scheduled {
  std::uint32_t delayMs;
  bool brokenCrc;
};

// A lent channel on the virtual clock whose station answers each read request (function 4, one
// register): those of register kLateRegister as its script says (the n-th write by the n-th entry,
// nothing past the script's end), every other one once, in time, kOnTimeMs after it. Answer
// bytes bytes become readable at their tick and stay on the line until a
// purge drops what has arrived by then (bytes still on their way are not purged). A read waits up
// to readTimeoutMs for the asked bytes, then returns what it has.
class ScriptedLine {
 public:
  static constexpr ComHandle kHandle = 0x5343524Cu;
  static constexpr std::uint32_t kReadTimeoutMs = 1000;
  static constexpr std::uint32_t kOnTimeMs = kReadTimeoutMs * 3 / 4;
  static constexpr std::uint16_t kLateRegister = 2;

  explicit ScriptedLine(std::vector<std::vector<Scheduled>> forLate)
      : forLate_(std::move(forLate)) {
    current_ = this;
  }
  ~ScriptedLine() { current_ = nullptr; }
  ScriptedLine(const ScriptedLine&) = delete;
  ScriptedLine& operator=(const ScriptedLine&) = delete;

  AlternateCommApiSet apiSet() const {
    AlternateCommApiSet set{};
    set.dwSize = sizeof(AlternateCommApiSet);
    set.pfnReadFile = &ScriptedLine::readFile;
    set.pfnWriteFile = &ScriptedLine::writeFile;
    set.pfnPurgeComm = &ScriptedLine::purgeComm;
    set.pfnGetCommModemStatus = nullptr;
    return set;
  }
  // The value register r holds (distinct for every register).
  static std::uint16_t ValueOf(std::uint16_t r) { return static_cast<std::uint16_t>(0x0100 + r); }
  int writes() const { return writes_; }

 private:
  struct Byte {
    std::uint32_t at;
    std::uint8_t value;
  };

  static OrvanBool ORVAN_API readFile(ComHandle h, void* buffer, std::uint32_t count,
                                      std::uint32_t* done, OrvanOverlapped*) {
    if (!current_ || h != kHandle) return 0;
    *done = current_->read(static_cast<std::uint8_t*>(buffer), count);
    return 1;
  }
  static OrvanBool ORVAN_API writeFile(ComHandle h, const void* buffer, std::uint32_t count,
                                       std::uint32_t* done, OrvanOverlapped*) {
    if (!current_ || h != kHandle) return 0;
    current_->write(static_cast<const std::uint8_t*>(buffer), count);
    *done = count;
    return 1;
  }
  static OrvanBool ORVAN_API purgeComm(ComHandle h, std::uint32_t) {
    if (!current_ || h != kHandle) return 0;
    current_->purge();
    return 1;
  }

  void write(const std::uint8_t* frame, std::uint32_t count) {
    ++writes_;
    if (count < 8 || frame[1] != 4) return;
    const std::uint16_t reg = static_cast<std::uint16_t>(frame[2] << 8 | frame[3]);
    std::vector<Scheduled> answers = {{kOnTimeMs, false}};
    if (reg == kLateRegister) {
      const std::size_t n = writesOfLate_++;
      answers = n < forLate_.size() ? forLate_[n] : std::vector<Scheduled>{};
    }
    const std::uint16_t value = ValueOf(reg);
    std::vector<std::uint8_t> answer = {frame[0], 4, 2, static_cast<std::uint8_t>(value >> 8),
                                        static_cast<std::uint8_t>(value & 0xFF)};
    rtusim::appendCrc(&answer);
    const std::uint32_t sent = plat::tickCount();
    for (const Scheduled& s : answers) {
      std::vector<std::uint8_t> copy = answer;
      if (s.brokenCrc) copy.back() ^= 0x5A;
      for (std::uint8_t b : copy) line_.push_back({sent + s.delayMs, b});
    }
  }

  std::uint32_t read(std::uint8_t* buffer, std::uint32_t count) {
    const std::uint32_t start = plat::tickCount();
    for (;;) {
      const std::uint32_t now = plat::tickCount();
      std::uint32_t ready = 0;
      std::uint32_t next = start + kReadTimeoutMs;
      for (const Byte& b : line_) {
        if (b.at - start <= now - start) {
          ++ready;
        } else if (b.at - start < next - start) {
          next = b.at;
        }
      }
      if (ready >= count || now - start >= kReadTimeoutMs) return take(buffer, count, now);
      plat::sleepMs(next - now);
    }
  }

  // Moves the bytes arrived by `now`, in their order of arrival, at most count of them.
  std::uint32_t take(std::uint8_t* buffer, std::uint32_t count, std::uint32_t now) {
    std::uint32_t got = 0;
    for (auto it = line_.begin(); it != line_.end() && got < count;) {
      if (static_cast<std::int32_t>(it->at - now) <= 0) {
        buffer[got++] = it->value;
        it = line_.erase(it);
      } else {
        ++it;
      }
    }
    return got;
  }

  void purge() {
    const std::uint32_t now = plat::tickCount();
    std::vector<Byte> kept;
    for (const Byte& b : line_) {
      if (static_cast<std::int32_t>(b.at - now) > 0) kept.push_back(b);
    }
    line_ = kept;
  }

  static ScriptedLine* current_;
  std::vector<std::vector<Scheduled>> forLate_;
  std::size_t writesOfLate_ = 0;
  std::vector<Byte> line_;  // in order of arrival (scheduled answers never overlap)
  int writes_ = 0;
};

ScriptedLine* ScriptedLine::current_ = nullptr;

constexpr std::uint32_t kT = ScriptedLine::kReadTimeoutMs;

struct LateCase {
  const char* name;
  int attempts;
  // What the station sends for each write of request A (register 2); request B (register 3) is
  // answered in time, 3/4 of a read time-out after it.
  std::vector<std::vector<Scheduled>> forA;
};

class LateAnswerTest : public EngineTest {};

// Request A's answer (or its genuine answer behind a damaged copy) reaches the line while request
// B, of the same station, function and length, waits for its own: B never returns A's value.
TEST_P(LateAnswerTest, ALateAnswerOnTheLineIsNeverTakenForTheNextRequest) {
  const LateCase cases[] = {
      // One attempt, answered half a read time-out after the engine gave up on it.
      {"late", 1, {{{kT * 3 / 2, false}}}},
      // A damaged copy after 0.4 time-outs, the genuine answer half a time-out after that.
      {"broken copy, then genuine", 1, {{{kT * 2 / 5, true}, {kT * 9 / 10, false}}}},
      // A damaged copy at once, so that the attempt ends long before the lender's read would
      // have waited, and the genuine answer half a time-out later.
      {"broken copy at once, then genuine", 1, {{{10, true}, {kT / 2, false}}}},
      // Three attempts, the first two answered late: the first one's answer is accepted for A
      // during the second attempt, whose own answer is still to come when A has ended.
      {"late, three attempts", 3, {{{kT * 5 / 4, false}}, {{kT * 3 / 4, false}}}},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLine line(c.forA);
    AlternateCommApiSet set = line.apiSet();
    ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
    handle_ = ScriptedLine::kHandle;
    OrvanSetNumberOfRetries(c.attempts);
    const std::uint16_t a = ScriptedLine::ValueOf(2), b = ScriptedLine::ValueOf(3);

    const Reply first = Call({1, 0x04, 0x00, 0x02, 0x00, 0x01});
    if (first.result == 1) {
      EXPECT_EQ(Bytes(first.answer.begin(), first.answer.begin() + 5),
                (Bytes{1, 4, 2, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)}));
    }
    const int writesOfA = line.writes();
    const Reply second = Call({1, 0x04, 0x00, 0x03, 0x00, 0x01});
    EXPECT_EQ(line.writes(), writesOfA + 1) << "B answered at its first attempt";
    ASSERT_EQ(second.result, 1) << "B got an answer: its own, or A's";
    EXPECT_EQ(Bytes(second.answer.begin(), second.answer.begin() + 5),
              (Bytes{1, 4, 2, static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)}))
        << "B returned " << (second.answer[4] == (a & 0xFF) ? "A's value" : "another value");
    clock_.advance(orvan::kMaxQuietAfterUnansweredMs);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripted, LateAnswerTest, ::testing::Values(Kind::kLent), KindName);

}  // namespace
}  // namespace engine_test
