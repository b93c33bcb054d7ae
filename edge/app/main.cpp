// zelk-edge: Zelk RTUs on an MQTT broker in Sparkplug B, from a TOML configuration.
#include <orvan.h>
#include <platform/interrupt.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <iostream>

#include "app/log.h"
#include "app/node_runner.h"
#include "config/config.h"

namespace {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kUsage = 1;  // a bad command line, or a configuration with faults
// Returned when NodeRunner::prepare() fails, so a caller can tell it from a fault in the
// configuration.
constexpr int kCannotRun = 3;

const char* const kDescription =
    "zelk-edge: polls Zelk RTUs (serial lines, Modbus/TCP) through Orvan and publishes their\n"
    "values on an MQTT broker in Sparkplug B (births, data by exception, quality, commands).";

// The example comes from edge::exampleConfig() and is appended whole, so --help ends with it.
std::string footer() {
  return std::string(
             "\nExamples:\n"
             "  zelk-edge --config /etc/zelk-edge/zelk-edge.toml\n"
             "  zelk-edge --check --config zelk-edge.toml     # every fault as FILE:LINE: key: "
             "what\n"
             "\nExit status: 0 stopped by SIGINT/SIGTERM (or --check found no fault), 1 a bad\n"
             "command line or a configuration with faults, 3 the node cannot start (state file,\n"
             "metrics endpoint).\n"
             "\nExample configuration:\n\n") +
         edge::exampleConfig();
}

// Prints every fault found, not just the first, and returns an exit status. *out is assigned only
// when there is no fault, so the caller must not use it after any status but kOk.
int check(const std::string& path, edge::Config* out) {
  edge::ConfigResult r = edge::loadConfig(path);
  for (const edge::ConfigError& e : r.errors) std::fprintf(stderr, "%s\n", e.text().c_str());
  if (!r.ok()) {
    std::fprintf(stderr, "zelk-edge: %zu fault%s in %s\n", r.errors.size(),
                 r.errors.size() == 1 ? "" : "s", path.c_str());
    return kUsage;
  }
  *out = r.config;
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(kDescription, "zelk-edge");
  std::string configPath;
  bool checkOnly = false, version = false;
  app.add_option("-c,--config", configPath, "the configuration file (TOML)");
  app.add_flag("--check", checkOnly, "read and check the configuration, then exit");
  app.add_flag("--version", version, "print the version and exit");
  app.footer(footer());
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zelk-edge: %s\n(see zelk-edge --help)\n", e.what());
    return kUsage;
  }
  if (version) {
    std::printf("zelk-edge %s\n", ZELK_EDGE_VERSION);
    return kOk;
  }
  // Tested here and not marked as required in CLI11, so that --version works without a
  // configuration.
  if (configPath.empty()) {
    std::fprintf(stderr, "zelk-edge: --config FILE is needed\n(see zelk-edge --help)\n");
    return kUsage;
  }
  edge::Config config;
  // The same check runs with and without --check, so a configuration with any fault never starts
  // the node.
  if (const int rc = check(configPath, &config); rc != kOk) return rc;
  if (checkOnly) {
    std::size_t tags = 0;
    for (const auto& s : config.stations) tags += s.tags.size();
    std::printf("%s: no fault (%zu line%s, %zu station%s, %zu tag%s)\n", configPath.c_str(),
                config.lines.size(), config.lines.size() == 1 ? "" : "s", config.stations.size(),
                config.stations.size() == 1 ? "" : "s", tags, tags == 1 ? "" : "s");
    return kOk;
  }
  // Retries and the pause between frames are the node's, per line: the library's process-wide
  // settings are left at one attempt and no gap.
  OrvanSetNumberOfRetries(1);
  OrvanSetInterFrameGap(0);
  // Static storage keeps the flag's address valid until the process ends, as setInterruptFlag() is
  // given a pointer to it. The flag is atomic because it is set outside the main loop's own flow
  // of control.
  static std::atomic<bool> stop{false};
  plat::setInterruptFlag(&stop);
  edge::NodeRunner runner(config);
  std::string why;
  // Nothing polls yet at this point: prepare() opens the files and the endpoint, and the line
  // workers start in run().
  if (!runner.prepare(&why)) {
    edge::logLine("cannot start: " + why);
    return kCannotRun;
  }
  edge::logLine("node " + config.node.group + "/" + config.node.name +
                " started: " + std::to_string(config.lines.size()) + " lines, " +
                std::to_string(config.stations.size()) + " stations");
  // Blocks until the flag is set and the node has sent its death messages, if it was connected.
  runner.run(stop);
  edge::logLine("stopped");
  return kOk;
}
