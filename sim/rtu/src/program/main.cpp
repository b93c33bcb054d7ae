// zelk-rtu-sim: Zelk RTUs on a pty, a serial device and/or Modbus/TCP until interrupted.
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/interrupt.h"
#include "rtu_sim/config_file.h"
#include "rtu_sim/control_channel.h"
#include "rtu_sim/front_ends.h"
#include "rtu_sim/options.h"

// Builds one model from the options and configuration files, puts the chosen front ends on it and
// sleeps until the interrupt flag is set. The model and its log callbacks are ready before a front
// end starts, so the first request already meets the full setup. Failures in options,
// configuration or front ends end the program with their own exit codes. After an interrupt the
// front ends are stopped and the counts of each station printed.
int main(int argc, char** argv) {
  rtusim::Options options;
  std::string error;
  if (!rtusim::parseOptions(argc, argv, &options, &error)) {
    std::cerr << "zelk-rtu-sim: " << error << "\n(see zelk-rtu-sim --help)\n";
    return rtusim::kExitUsage;
  }
  if (options.help) {
    std::cout << rtusim::usage();
    return rtusim::kExitDone;
  }
  if (options.version) {
    std::cout << rtusim::versionText() << "\n";
    return rtusim::kExitDone;
  }
  if (options.helpConfig) {
    std::cout << rtusim::configUsage();
    return rtusim::kExitDone;
  }
  rtusim::RtuModel model;
  rtusim::configureModel(options, model);
  // Runs after configureModel(), so the files act on a model that already holds the command line's
  // settings.
  if (!rtusim::loadConfigFiles(options, model, &error)) {
    std::cerr << "zelk-rtu-sim: " << error << "\n";
    return rtusim::kExitConfig;
  }
  // Mismatches only warn; the simulator still starts.
  for (const std::string& mismatch : rtusim::configMismatches(model)) {
    std::cerr << "zelk-rtu-sim: warning: " << mismatch << "\n";
  }
  // Keeps log lines and control replies from mixing on the output, and guards the shared stamp.
  // Both are declared before the front ends, so they are destroyed after them and outlive the
  // callbacks' use by serving threads.
  std::mutex outMutex;
  rtusim::LogStamp stamp;
  if (options.logFrames) {
    model.setFrameLog(
        [&](const std::string& fe, const char* dir, const std::uint8_t* b, std::size_t n) {
          std::lock_guard<std::mutex> lock(outMutex);
          std::cout << stamp.text() << " " << rtusim::frameLine(fe, dir, b, n) << std::endl;
        });
    model.setEventLog([&](const std::string& line) {
      std::lock_guard<std::mutex> lock(outMutex);
      std::cout << stamp.text() << " " << line << std::endl;
    });
  }
  // Static because its address is handed to the platform, which may still hold it when main's
  // locals are gone.
  static std::atomic<bool> interrupted{false};
  plat::setInterruptFlag(&interrupted);

  rtusim::LineFrontEnd line(model);
  rtusim::LineFrontEnd pty(model);
  rtusim::TcpFrontEnd tcp(model, options.tcpAddress, options.tcpPort);
  line.setPaced(options.pace, options.parity);
  pty.setPaced(options.pace, options.parity);
  if (!options.serial.empty()) {
    if (!line.openDevice(options.serial, options.baud, options.parity, options.dataBits,
                         options.stopBits)) {
      std::cerr << "zelk-rtu-sim: " << line.error() << "\n";
      return rtusim::kExitFrontEnd;
    }
    line.start();
    std::cout << "serial: " << options.serial << std::endl;
  }
  if (options.pty) {
    if (!pty.openPty()) {
      std::cerr << "zelk-rtu-sim: " << pty.error() << "\n";
      return rtusim::kExitFrontEnd;
    }
    pty.start();
    std::cout << "pty: " << pty.slaveName() << std::endl;
  }
  if (options.tcp) {
    // Opened apart from start() so that a failure to listen is reported here; start() then finds
    // the listener ready and does not open it again.
    if (!tcp.open()) {
      std::cerr << "zelk-rtu-sim: " << tcp.error() << "\n";
      return rtusim::kExitFrontEnd;
    }
    tcp.start();
    // Printed after open(), which replaces the port by the one really bound, so a requested port 0
    // shows the number the system chose.
    std::cout << "tcp: " << tcp.endpoint() << std::endl;
  }
  if (options.control) {
    // Detached: at the end the thread may still wait for a line that never comes.
    std::thread([&model, &outMutex] {
      std::string command;
      while (std::getline(std::cin, command)) {
        // The command runs before outMutex is taken, because log callbacks take outMutex while the
        // model is locked; holding it across this call could deadlock.
        const std::string reply = rtusim::runControlLine(command, model);
        if (reply.empty()) continue;
        std::lock_guard<std::mutex> lock(outMutex);
        std::cout << "control: " << reply << std::endl;
      }
    }).detach();
  }
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  line.stop();
  pty.stop();
  // Stopping TCP is harmless if it was never started, since there is no thread to join.
  tcp.stop();
  std::lock_guard<std::mutex> lock(outMutex);
  for (const std::string& counts : rtusim::stationCounts(model)) std::cout << counts << "\n";
  std::cout.flush();
  return rtusim::kExitDone;
}
