// The I/O server stand-in: loads the driver, serves it the host services and the CTRegion
// functions, owns the records, PortState areas and unit tables, and drives channels, units,
// reads and writes the way the SCADA I/O server does.
//
// One Host is bound as the process's CTRegion at a time. Two modes:
// - deterministic: time is a plat::VirtualClock (installed as the process clock for the host's
//   life); timers expire and answers arrive only while the caller moves time (advance, runUntil,
//   waitFor) or settles the present (settle); receive notifications are delivered then too, or,
//   with setAutoNotify(false), only by deliverReceive(); a sleep on the process clock (of the
//   driver or a library it loads) moves time the same way, running what falls due meanwhile;
// - real time: a scheduler thread fires the timers and hands in-process answers over when due,
//   a receive thread delivers the receive notifications, and each serial device has a reader
//   thread. The driver is then called from those threads and from the caller's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iohost/ini_file.h"
#include "iohost/port.h"
#include "iohost/request.h"
#include "iohost/tag.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/virtual_clock.h"
#include "platform/ui.h"
#include "zelk/host_interface.h"

namespace iohost {

class EventDrivenClock;

enum class Mode { kDeterministic, kRealTime };

struct HostOptions {
  Mode mode = Mode::kDeterministic;
  // Deterministic mode: the time source (required); installed as the process clock.
  plat::VirtualClock* virtualClock = nullptr;
  // The ini file the host reads for the driver; empty: kIniFileName in the current directory.
  // A missing file reads as an empty one.
  std::string iniPath;
  // Install the host's message-box sink (records the boxes, answers with messageBoxAnswer).
  bool captureMessageBoxes = true;
  int messageBoxAnswer = plat::kIdOk;
  // Print message boxes, traces, error reports and host faults as they happen: one line each,
  // to echoLine when it is set, else to stderr.
  bool echo = false;
  std::function<void(const std::string&)> echoLine;
};

struct TraceEntry {
  std::string title;
  std::vector<std::uint8_t> bytes;
};

// A record the driver reported through CTRegion ordinal 13.
struct ReportedRecord {
  std::uint8_t command;
  std::int16_t channel, unit, status;
  std::int32_t error;
};

struct ChannelOpen {
  int channel = -1;           // the channel number the driver wrote, -1 on failure
  std::int32_t error = 0;     // the record's DriverError
  std::int16_t status = 0;    // the record's status word
  std::int32_t command2 = 0;  // what Driver returned for command 2 (after a successful open)
};

struct Statistics {
  std::uint32_t counters[zelk::kCounterCount] = {};
  std::string names[zelk::kCounterCount];  // the driver's names, else the host's labels
};

class Host {
 public:
  explicit Host(const HostOptions& options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // --- The driver
  // Loads the driver library through the platform loader (a name such as "ZELK", or a path),
  // takes its `Driver` export and runs commands 0 (host services) and 16 (information block).
  bool loadDriver(const std::string& library, std::string* error);
  // The same with a Driver function already in the process (a driver linked into a test).
  bool attachDriver(zelk::DriverFunction driver, std::string* error);
  // The driver's information block (the host may change its timing fields), or nullptr.
  zelk::DriverInfoBlock* driverInfo() { return info_; }
  // A new host record for command `command` with a data block of dataSize bytes, whose
  // completion the host records.
  std::shared_ptr<Request> newRequest(std::uint8_t command, std::size_t dataSize);
  // Hands the record to `Driver`; returns what Driver returned.
  std::int32_t call(const std::shared_ptr<Request>& request);

  // --- Ports
  void addInProcessPort(const std::string& name, std::shared_ptr<InProcessPeer> peer,
                        const InProcessOptions& options = InProcessOptions());
  void addSerialPort(const std::string& name, const std::string& devicePath,
                     const SerialSettings& settings = SerialSettings());
  // Bytes that arrive on an open port after delayMs (noise, a late answer).
  void injectInput(const std::string& portName, std::vector<std::uint8_t> bytes,
                   std::uint32_t delayMs = 0);
  // The next `times` port reads of the driver on that port return `code` and no bytes.
  void failPortReads(const std::string& portName, std::int16_t code, int times = 1);
  // Everything the driver wrote to the port, one entry per write.
  std::vector<std::vector<std::uint8_t>> written(const std::string& portName);
  void clearWritten(const std::string& portName);
  std::size_t buffered(const std::string& portName);

  // --- Channels, units and requests
  // Commands 1 and (when it succeeded) 2; unitCapacity records in the unit table.
  ChannelOpen openChannel(const std::string& portName, int unitCapacity = 16);
  // Command 11 (records still queued come back), command 12, then the host closes the port.
  void closeChannel(int channel);
  zelk::UnitRecord* unitRecord(int channel, int unit);
  void* portStateArea(int channel);
  // Command 3 with the unit's address and option texts; completes when the probe does.
  std::shared_ptr<Request> openUnit(int channel, const std::string& addressText,
                                    const std::string& optionText = "");
  // Commands 4 and 5 for one tag's block (see tag.h for the host layout of the values).
  std::shared_ptr<Request> read(int channel, int unit, const IoBlock& block);
  std::shared_ptr<Request> write(int channel, int unit, const IoBlock& block,
                                 const std::vector<std::uint8_t>& hostBytes);
  // Command 7 with the very record of a queued read or write: the driver takes it out of its
  // queues without completing it. Returns the record's DriverError (19: in no queue).
  std::int32_t cancel(const std::shared_ptr<Request>& request);
  // Any other command on a channel, with a data block of dataSize bytes.
  std::shared_ptr<Request> command(int channel, std::uint8_t code, std::size_t dataSize = 0);
  // Command 14; reset zeroes the driver's counters after the copy.
  Statistics statistics(int channel, bool reset = false);
  // Command 15: the host's trace capture as the TraceFunction with TraceMode mode.
  void setTrace(int channel, int mode);

  // --- Deterministic driving
  std::uint64_t now();  // host time, milliseconds
  // Moves virtual time by ms, running timers, answers and notifications in time order.
  void advance(std::uint32_t ms);
  // Runs what is due now (and, for serial devices, reads what has arrived) without moving time.
  void settle();
  // Moves time event by event until pred() holds or limitMs have passed; pred()'s last value.
  bool runUntil(const std::function<bool()>& pred, std::uint32_t limitMs);
  // Runs action once the host's time has moved on by delayMs, as one of the host's events (so
  // also inside a sleep of the driver or a library, on the sleeping thread).
  void at(std::uint32_t delayMs, std::function<void()> action);
  // Off: arrivals only mark a notification as owed until deliverReceive().
  void setAutoNotify(bool on) { autoNotify_ = on; }
  int deliverReceive();
  bool notificationOwed();
  // Every sleep asked of the process clock (by any module) since the host started or the last
  // clearSleeps(), in milliseconds, in order.
  std::vector<std::uint32_t> sleeps();
  void clearSleeps();

  // --- Both modes
  // Until the request completes: deterministic mode moves time (at most timeoutMs); real time
  // waits for the completion (at most timeoutMs of real time). True when it completed.
  bool waitFor(const Request& request, std::uint32_t timeoutMs);
  Mode mode() const { return options_.mode; }
  // The driver library loadDriver loaded (nullptr for an attached driver).
  plat::Module driverModule() const { return driverModule_; }

  // --- What the driver showed and did
  std::vector<TraceEntry> traces();
  void clearTraces();
  std::vector<plat::RecordingUiSink::Box> messageBoxes();
  int beeps();
  std::vector<ReportedRecord> reports();
  // Misuse of the host interface that the host tolerated (unknown handles, queue misuse,
  // completions of unknown records, ...). A correct driver leaves it empty.
  std::vector<std::string> faults();
  void noteFault(const std::string& text);
  // One line of what the host shows as it happens (see HostOptions::echo).
  void echo(const std::string& line);
  IniFile& ini() { return ini_; }
  // Timers alive, and the most that may be (service 0 fails beyond it).
  std::size_t timersAlive();
  void setTimerLimit(std::size_t limit);

  // The host serving the process's CTRegion functions and services, or nullptr.
  static Host* current();
  struct Parts;  // the host's components (internal)
  Parts& parts() { return *parts_; }

 private:
  struct Channel;
  void installUiSink();
  void removeUiSink();
  void completed(zelk::CommandRecord* record);
  void trace(const char* title, const std::uint8_t* bytes, std::int16_t length);
  void deliverNotification(std::int16_t portHandle);
  void runDue();
  // Deterministic mode: a sleep of ms on the process clock, run as runUntil runs time; false
  // when another thread is moving time (or this one already is), and the sleep only moves it.
  bool sleepThroughEvents(std::uint32_t ms);
  std::int32_t callRecord(zelk::CommandRecord* record);
  Channel* channel(int number);
  std::shared_ptr<Request> prepare(int channel, std::uint8_t code, std::size_t dataSize);

  friend void hostCompletion(zelk::CommandRecord* record);
  friend void hostTrace(const char* title, const std::uint8_t* bytes, std::int16_t length);
  friend void hostReport(zelk::CommandRecord* record);

  HostOptions options_;
  plat::Clock* clock_;
  std::unique_ptr<EventDrivenClock> eventClock_;  // deterministic mode
  std::unique_ptr<plat::ScopedClock> clockInstall_;
  std::mutex driving_;  // held by the thread that moves time (runUntil, settle, a sleep)
  std::atomic<bool> sleepsDrive_{false};
  std::unique_ptr<plat::RecordingUiSink> uiSink_;
  IniFile ini_;
  std::unique_ptr<Parts> parts_;
  plat::Module driverModule_ = nullptr;
  zelk::DriverFunction driver_ = nullptr;
  zelk::DriverInfoBlock* info_ = nullptr;
  bool autoNotify_ = true;

  std::mutex mutex_;  // guards what follows
  std::map<const zelk::CommandRecord*, std::shared_ptr<Request>> inFlight_;
  std::map<int, std::unique_ptr<Channel>> channels_;  // open channels by number
  std::vector<std::unique_ptr<Channel>> retired_;     // closed or failed to open
  std::vector<TraceEntry> traces_;
  std::vector<ReportedRecord> reports_;
  std::vector<std::string> faults_;
};

}  // namespace iohost
