// The node's Sparkplug B session without the network: topics, bdSeq and seq, aliases, births
// and deaths, data by exception with the Quality property, and the commands it accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "lines/station_events.h"
#include "sparkplug/payload.h"

namespace edge {

struct Outgoing {
  std::string topic;
  std::string payload;
};

struct CommandResult {
  bool rebirth = false;
  std::vector<WriteRequest> writes;
  std::vector<std::string> log;  // one line per refused or unknown command
  std::size_t refusedWrites = 0;
};

class Session {
 public:
  explicit Session(const Config& config);

  std::string topic(const char* type, const std::string& device = std::string()) const;
  // The death certificate of a connection made with bdSeq (the will).
  Outgoing nodeDeath(std::uint64_t bdSeq, std::uint64_t nowMs) const;
  // NBIRTH (seq 0) and a DBIRTH for every station that answers; from now on events publish.
  std::vector<Outgoing> births(std::uint64_t bdSeq, std::uint64_t nowMs);
  // The connection is gone: nothing is born any more, nothing publishes until births().
  void connectionLost();
  // DDEATH of every born station (the node stops).
  std::vector<Outgoing> deviceDeaths(std::uint64_t nowMs);

  // What a station event publishes; log receives one line per event worth a line.
  std::vector<Outgoing> onEvent(const StationEvent& event, std::vector<std::string>* log);
  CommandResult onCommand(const std::string& topic, const std::string& payload);

  // DDATA of historical metrics (history, alarms) for the station named, once it is born; a
  // metric named as one of its tags goes by that tag's alias. Nothing while it is not born.
  std::optional<Outgoing> historicalData(const std::string& station, std::vector<MetricOut> metrics,
                                         std::uint64_t nowMs);

  std::uint64_t aliasOf(std::size_t station, std::size_t tag) const;
  // The names of the stations born on this connection (none while not publishing).
  std::vector<std::string> bornStations() const;
  bool publishing() const { return publishing_; }

 private:
  struct TagState {
    bool known = false;
    std::uint32_t raw = 0;
    std::int32_t quality = 192;
    std::uint64_t timestampMs = 0;
  };
  struct StationState {
    bool online = false;
    bool born = false;
    std::vector<TagState> tags;
  };

  std::uint64_t nextSeq();
  Outgoing deviceBirth(std::size_t station, std::uint64_t nowMs);
  Outgoing deviceDeath(std::size_t station, std::uint64_t nowMs);
  Outgoing deviceData(std::size_t station, const std::vector<std::size_t>& tags,
                      const std::vector<bool>& qualityChanged, std::uint64_t nowMs);
  void commandForDevice(const std::string& device, const std::string& payload, CommandResult& r);

  const Config& config_;
  std::vector<StationState> stations_;
  std::vector<std::vector<std::uint64_t>> aliases_;
  std::uint64_t seq_ = 0;
  bool publishing_ = false;
};

}  // namespace edge
