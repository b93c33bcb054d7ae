// The byte side of a front end: request bytes go in, answer bytes come out when they are due.
// RtuLineSession speaks Modbus RTU (serial lines, ptys, lent channels); TcpSession speaks
// Modbus/TCP. Neither does any I/O, so any front end (or another engineer's in-process port) can
// drive them: feed() what the master sent, collect() what the RTU answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "rtu_sim/model.h"

namespace rtusim {

class Session {
 public:
  Session(RtuModel& model, std::string name) : model_(model), name_(std::move(name)) {}
  virtual ~Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Request bytes as they arrive.
  virtual void feed(const std::uint8_t* bytes, std::size_t size) = 0;
  // Answer bytes that are due by now (on the injectable clock), at most max of them.
  std::vector<std::uint8_t> collect(std::size_t max = SIZE_MAX);
  // Waits on the injectable clock until count answer bytes are due or timeoutMs have passed, and
  // takes what is due by then (a serial read with a total time-out).
  std::vector<std::uint8_t> collectWithin(std::size_t count, std::uint32_t timeoutMs);
  // Bytes queued, due or not.
  std::size_t pending();
  // True when answer bytes are queued; *dueTick is the tick count the first of them is due.
  bool nextDue(std::uint32_t* dueTick);
  // Drops a partial request and every queued answer byte (PurgeComm shaped).
  void purge();
  // Drops a partial request and the answer bytes that are due (they have reached the other end);
  // answers still delayed stay queued: the other end's purge cannot call them back.
  void purgeArrived();
  // A fault closed the connection.
  bool closed();
  // Names the other end in the frame log after the front end's name ("pty /dev/pts/3",
  // "tcp 127.0.0.1:50312").
  void setClient(const std::string& client);

  RtuModel& model() { return model_; }

 protected:
  void queueAnswer(std::vector<std::uint8_t> bytes, std::uint32_t delayMs);
  void markClosed();
  // The model's outcome turned into the session's answer queue (fault included).
  void deliver(const Outcome& outcome, std::vector<std::uint8_t> frame);
  // The partial request (or the bytes given) dropped as garbled, with the reason (model's log).
  void drop(const std::string& reason);
  void drop(const std::string& reason, const std::uint8_t* bytes, std::size_t size);

  RtuModel& model_;
  std::string name_;
  std::mutex mutex_;
  std::vector<std::uint8_t> input_;

 private:
  struct Chunk {
    std::uint32_t due;
    std::vector<std::uint8_t> bytes;
  };
  std::deque<Chunk> output_;
  bool closed_ = false;
};

class RtuLineSession : public Session {
 public:
  explicit RtuLineSession(RtuModel& model, std::string name = "line")
      : Session(model, std::move(name)) {}
  void feed(const std::uint8_t* bytes, std::size_t size) override;
  // The settings the other end chose (a pty or a fake port); a model that requires others sees
  // the bytes as noise.
  void setLineSettings(std::uint32_t baud, int parity);
  // Drops a partial request whose last byte came longer ago than the pause that ends one (a
  // front end calls it while the line is quiet; feed() does it when bytes come again).
  void endPausedRequest();

 private:
  bool takeFrame();
  void handleFrame(const std::uint8_t* frame, std::size_t size);
  std::uint32_t baud_ = 0;
  int parity_ = -1;
  std::uint32_t lastByteTick_ = 0;
};

class TcpSession : public Session {
 public:
  explicit TcpSession(RtuModel& model, std::string name = "tcp")
      : Session(model, std::move(name)) {}
  void feed(const std::uint8_t* bytes, std::size_t size) override;

 private:
  bool takeFrame();
};

}  // namespace rtusim
