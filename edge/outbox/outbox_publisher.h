// Publishing the outbox: its oldest records as historical DDATA (QoS 1), a bounded number of
// messages in flight, each record deleted only once the broker acknowledged its message.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "outbox/outbox.h"
#include "sparkplug/session.h"

namespace edge {

class MqttLink;

class OutboxPublisher {
 public:
  static constexpr std::size_t kMaxInFlight = 16;        // messages awaiting their PUBACK
  static constexpr std::size_t kRecordsPerMessage = 50;  // records of one station per DDATA

  // replayWindowMs: how long acknowledged records are kept to be sent again after an unclean
  // loss of the broker (which may have acknowledged what it never delivered).
  OutboxPublisher(Outbox& outbox, std::uint64_t replayWindowMs)
      : outbox_(outbox), replayWindowMs_(replayWindowMs) {}

  // Publishes the oldest records of the born stations while fewer than kMaxInFlight messages
  // wait for their acknowledgement. False (with *why) when a publish failed: the connection is
  // to be dropped.
  bool drain(Session& session, MqttLink& link, std::uint64_t nowMs, std::string* why);
  // The broker acknowledged the message of token (the node's thread, after drain published it).
  void delivered(int token);
  // Marks the acknowledged records, deletes those past the replay window.
  bool flush(std::uint64_t nowMs, std::string* why);
  // The connection is gone (or the host went offline): what was in flight, and what the broker
  // acknowledged within the replay window, goes again (duplicates, by key, for a host that had
  // it).
  void connectionLost(std::uint64_t nowMs);

  std::uint64_t recordsSent() const { return sent_; }
  std::uint64_t recordsSentAgain() const { return sentAgain_; }
  std::uint64_t recordsReplayed() const { return replayed_; }
  std::size_t inFlight() const { return inFlight_.size(); }

 private:
  Outbox& outbox_;
  std::uint64_t replayWindowMs_;
  std::map<int, std::vector<std::int64_t>> inFlight_;  // token -> record ids
  std::set<std::int64_t> inFlightIds_;
  std::set<std::int64_t> sentBefore_;  // in flight when a connection was lost
  std::vector<std::int64_t> acknowledged_;
  std::uint64_t sent_ = 0, sentAgain_ = 0, replayed_ = 0;
};

// The metric an outbox record is published as (its key in the property "key").
MetricOut metricOf(const OutboxRecord& r);

}  // namespace edge
