// What a line's worker tells the node about its stations, and what the node asks of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace edge {

struct TagSample {
  std::size_t tag = 0;
  std::uint32_t raw = 0;
  std::int32_t quality = 192;  // good; 0 bad (an exception answer: the value is not the RTU's)
};

struct StationEvent {
  enum class Kind {
    Poll,          // a poll answered: samples of every tag
    WentOnline,    // the first answered poll after start or after being offline: every tag
    FirstFailure,  // an online station missed a poll: its values are stale
    WentOffline,   // offline_after polls missed in a row
    WriteDone,     // a write carried out: the tag's value read back
    WriteFailed,   // a write not carried out (detail says why)
  };
  Kind kind = Kind::Poll;
  std::size_t station = 0;  // index in the configuration
  std::vector<TagSample> samples;
  std::uint64_t timestampMs = 0;  // calendar time of the answer, milliseconds since 1970
  std::string detail;
};

// The tag of a WriteRequest that acknowledges the station's alarms (0x0081 to 0x5618).
constexpr std::size_t kAcknowledgeAlarms = static_cast<std::size_t>(-1);

struct WriteRequest {
  std::size_t station = 0;
  std::size_t tag = 0;
  std::int32_t raw = 0;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void post(StationEvent event) = 0;
  // Records were stored in the outbox (a line's history download): time to publish them.
  virtual void outboxGrew() {}
};

}  // namespace edge
