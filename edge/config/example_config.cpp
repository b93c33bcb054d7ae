// The example configuration that --help prints.
#include "config/config.h"

namespace edge {

const char* exampleConfig() {
  return R"(# zelk-edge: two RTUs on a serial line, one on Modbus/TCP, published to a local broker.
[node]
group = "plant1"          # Sparkplug group id
name = "edge1"            # Sparkplug edge node id
state_dir = "/var/lib/zelk-edge"

[mqtt]
url = "tcp://127.0.0.1:1883"   # or ssl://host:8883 with ca_file, cert_file, key_file
# username = "edge1"
# password_file = "/etc/zelk-edge/password"
keepalive_s = 30
# primary_host = "scada1"      # births only while that host's STATE says online

[metrics]
listen = "127.0.0.1:9108"      # "" turns the endpoint off

[[line]]
name = "rs485"
serial = "/dev/ttyUSB0"
baud = 9600
parity = "E"
stop_bits = 1
timeout_ms = 500
retries = 2
gap_ms = 5

[[line]]
name = "lan"
tcp = "192.168.1.20:502"      # answers are waited for 5000 ms on Modbus/TCP

[[station]]
name = "pump1"            # Sparkplug device id
line = "rs485"
address = 1
poll_ms = 1000
offline_after = 3
reprobe_max_s = 60
  [[station.tag]]
  name = "running"
  address = 0x6E01
  kind = "bit"
  [[station.tag]]
  name = "setpoint"
  address = 0x0100
  kind = "word"
  writable = true
  [[station.tag]]
  name = "flow"
  address = 0x0200
  kind = "dword"
  as = "float"

[[station]]
name = "pump2"
line = "rs485"
address = 2
  [[station.tag]]
  name = "level"
  address = 0x0100
  kind = "word"
  as = "int16"

[[station]]
name = "tank"
line = "lan"
address = 1
  [[station.tag]]
  name = "volume"
  address = 0x0010
  kind = "dword"
)";
}

}  // namespace edge
