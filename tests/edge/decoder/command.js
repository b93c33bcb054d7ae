// Sends one Sparkplug B command (NCMD or DCMD) for the edge node's tests, encoded independently
// of the node: node command.js --url mqtt://HOST:PORT --topic TOPIC --metric NAME:TYPE:VALUE ...
// (NAME may be #ALIAS to address a metric by its alias only), or a text as it is, retained, as a
// host application's STATE: node command.js --url URL --topic spBv1.0/STATE/HOST --state TEXT.
'use strict';

const mqtt = require('mqtt');
const sparkplug = require('sparkplug-payload').get('spBv1.0');

const args = { url: null, topic: null, metrics: [], state: null };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  if (argv[i] === '--url') args.url = argv[i + 1];
  else if (argv[i] === '--topic') args.topic = argv[i + 1];
  else if (argv[i] === '--metric') args.metrics.push(argv[i + 1]);
  else if (argv[i] === '--state') args.state = argv[i + 1];
  else {
    process.stderr.write('usage: node command.js --url URL --topic TOPIC --metric NAME:TYPE:VALUE...\n');
    process.exit(1);
  }
}

function metric(given) {
  const [name, type, text] = given.split(':');
  let value;
  if (type === 'Boolean') value = text === 'true';
  else if (type === 'Float' || type === 'Double') value = parseFloat(text);
  else value = parseInt(text, 10);
  const m = { type: type, value: value, timestamp: Date.now() };
  if (name.startsWith('#')) m.alias = parseInt(name.slice(1), 10);
  else m.name = name;
  return m;
}

const payload = { timestamp: Date.now(), metrics: args.metrics.map(metric) };
const client = mqtt.connect(args.url, { clientId: 'zelk-edge-command-' + process.pid });
client.on('connect', () => {
  const body = args.state !== null ? args.state : sparkplug.encodePayload(payload);
  client.publish(args.topic, body, { qos: 1, retain: args.state !== null }, (err) => {
    if (err) process.stderr.write('command: ' + err + '\n');
    client.end(false, () => process.exit(err ? 2 : 0));
  });
});
client.on('error', (err) => {
  process.stderr.write('command: ' + err + '\n');
  process.exit(2);
});
