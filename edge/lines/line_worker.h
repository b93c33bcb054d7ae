// One worker thread per line: it polls the line's stations, one exchange at a time, through
// Orvan's C interface, and carries out the writes the node asks for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "config/config.h"
#include "lines/station_events.h"
#include "metrics/metrics.h"
#include "schedule/read_plan.h"
#include "schedule/station_schedule.h"

namespace edge {

// Milliseconds on one monotonic count (the process clock's tick count, widened past its wrap).
class MonotonicMs {
 public:
  std::uint64_t now();

 private:
  std::mutex mutex_;
  std::uint32_t last_ = 0;
  std::uint64_t high_ = 0;
  bool started_ = false;
};

// Milliseconds since 1970 (the Sparkplug timestamps).
std::uint64_t calendarMs();

class LineWorker {
 public:
  // With an outbox, the stations with history download it there between their polls.
  LineWorker(const Config& config, std::size_t line, Metrics& metrics, EventSink& sink,
             class Outbox* outbox = nullptr);
  ~LineWorker();
  void start();
  void stop();
  void requestWrite(const WriteRequest& request);
  bool carries(std::size_t station) const;

 private:
  enum class Exchange { Ok, Exception, NoAnswer, LinkError };
  struct Station {
    std::size_t index;  // in the configuration
    const StationConfig* config;
    std::vector<ReadBlock> blocks;
    std::size_t metric;
    std::uint64_t historyAt = 0;             // when the next history download starts
    std::int32_t nextTable = 1;              // the table the running download reads next
    std::int32_t tables = 0;                 // the RTU's tables, 0 until known
    std::string alarmState = std::string();  // the counters last taken, as stored
  };

  void run();
  void poll(std::size_t i);
  void write(const WriteRequest& request);
  // One table of a due station's history download; false when none is due (*wakeAt: when).
  bool historyTurn(std::uint64_t now, std::uint64_t* wakeAt);
  // One table from its stored position into the outbox, within its bound; *cut: the bound
  // stopped it before the table's last record.
  bool downloadTable(Station& s, std::int32_t table, Exchange* result, bool* cut);
  std::int32_t tableCount(const Station& s);
  // After an answered poll: the alert counters, and the new alerts into the outbox.
  void checkAlarms(Station& s);
  void acknowledgeAlarms(const Station& s);
  bool readBlock(const Station& s, const ReadBlock& b, std::uint32_t attempts,
                 std::vector<TagSample>& samples, Exchange* result);
  Exchange exchange(const Station& s, std::uint32_t attempts,
                    const std::function<bool(std::uint32_t handle)>& call);
  bool ensureOpen();
  void closeHandle();

  const Config& config_;
  const LineConfig& line_;
  std::size_t lineIndex_;
  Metrics& metrics_;
  EventSink& sink_;
  class Outbox* outbox_;
  std::vector<Station> stations_;
  std::vector<StationSchedule> schedules_;
  std::uint32_t handle_ = 0xFFFFFFFFu;
  std::uint64_t lastExchangeEnd_ = 0;
  MonotonicMs clock_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<WriteRequest> writes_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace edge
