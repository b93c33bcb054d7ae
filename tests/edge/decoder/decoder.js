// Sparkplug B decoder for the edge node's tests: subscribes to every Sparkplug topic of a broker
// and writes each message it receives, decoded, as one JSON line (to --out FILE, or stdout).
'use strict';

const fs = require('fs');
const mqtt = require('mqtt');
const sparkplug = require('sparkplug-payload').get('spBv1.0');

function usage() {
  process.stderr.write(
    'usage: node decoder.js --url mqtt://HOST:PORT [--out FILE] [--topic FILTER] [--host-id ID]\n' +
    'With --host-id it is a Sparkplug host: STATE online (retained) once subscribed, offline as will.\n' +
    'Writes {"type":"ready"} once subscribed, then one line per message:\n' +
    '  {"topic":..., "kind":"NBIRTH", "group":..., "node":..., "device":..., "payload":{...}}\n');
  process.exit(1);
}

function parseArgs(argv) {
  const args = { url: null, out: null, topic: 'spBv1.0/#', hostId: null };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i];
    const value = argv[i + 1];
    if (key === '--url') args.url = value;
    else if (key === '--out') args.out = value;
    else if (key === '--topic') args.topic = value;
    else if (key === '--host-id') args.hostId = value;
    else usage();
    i++;
  }
  if (!args.url) usage();
  return args;
}

// Long values (uint64 fields) become plain numbers; buffers become arrays of bytes.
function plain(value) {
  if (value === null || value === undefined) return value;
  if (typeof value === 'object' && typeof value.toNumber === 'function') return value.toNumber();
  if (Buffer.isBuffer(value)) return Array.from(value);
  if (Array.isArray(value)) return value.map(plain);
  if (typeof value === 'object') {
    const out = {};
    for (const key of Object.keys(value)) out[key] = plain(value[key]);
    return out;
  }
  return value;
}

function describe(topic, message) {
  const parts = topic.split('/');
  const line = { topic: topic, time: Date.now() };
  if (parts[1] === 'STATE') {
    line.kind = 'STATE';
    line.host = parts[2];
    line.payload = message.toString();
    return line;
  }
  line.group = parts[1];
  line.kind = parts[2];
  line.node = parts[3];
  if (parts.length > 4) line.device = parts[4];
  try {
    line.payload = plain(sparkplug.decodePayload(message));
  } catch (err) {
    line.error = String(err);
  }
  return line;
}

const args = parseArgs(process.argv.slice(2));
const out = args.out ? fs.openSync(args.out, 'a') : 1;
const write = (obj) => fs.writeSync(out, JSON.stringify(obj) + '\n');

const options = { reconnectPeriod: 200, clientId: 'zelk-edge-decoder-' + process.pid };
const stateTopic = args.hostId ? 'spBv1.0/STATE/' + args.hostId : null;
const state = (online) => JSON.stringify({ online: online, timestamp: Date.now() });
if (stateTopic) options.will = { topic: stateTopic, payload: state(false), qos: 1, retain: true };
const client = mqtt.connect(args.url, options);
client.on('connect', () => {
  client.subscribe(args.topic, { qos: 1 }, (err) => {
    if (err) {
      process.stderr.write('decoder: subscribe failed: ' + err + '\n');
      process.exit(2);
    }
    if (stateTopic) client.publish(stateTopic, state(true), { qos: 1, retain: true });
    write({ type: 'ready', time: Date.now() });
  });
});
client.on('message', (topic, message) => write(describe(topic, message)));
client.on('error', (err) => process.stderr.write('decoder: ' + err + '\n'));
process.on('SIGTERM', () => client.end(true, () => process.exit(0)));
