// The MQTT connection through Paho MQTT C's synchronous client.
#include "sparkplug/mqtt_link.h"

#include <MQTTClient.h>

#include <fstream>

namespace edge {

namespace {
// Wraps Paho's C client in an object that reports failures as text. The constructor creates the
// client and registers three static callbacks with the object itself as context; they turn Paho's
// C strings and buffers into C++ values and pass them to the handlers. connect must succeed before
// subscribe or either publish can, and both publish methods go through send, differing only in
// QoS.
MQTTClient client(void* c) {
  return static_cast<MQTTClient>(c);
}
// Paho may give no cause, hence the fallback text. The handler takes a std::string, so the text is
// copied before cause is freed.
void onLost(void* context, char* cause) {
  auto* self = static_cast<MqttLink*>(context);
  self->handlers().lost(cause ? cause : "the broker closed the connection");
  if (cause) MQTTClient_free(cause);
}

int onMessage(void* context, char* topic, int topicLength, MQTTClient_message* m) {
  auto* self = static_cast<MqttLink*>(context);
  // Paho passes length 0 for an ordinary null-terminated topic and a real length only when the
  // topic contains null characters.
  std::string t = topicLength > 0 ? std::string(topic, static_cast<std::size_t>(topicLength))
                                  : std::string(topic);
  std::string payload(static_cast<const char*>(m->payload),
                      static_cast<std::size_t>(m->payloadlen));
  // Topic and payload belong to this callback once it returns 1, so both are freed here. They are
  // copied first because the handler receives the copies.
  MQTTClient_freeMessage(&m);
  MQTTClient_free(topic);
  self->handlers().message(std::move(t), std::move(payload));
  // Returning 1 tells Paho the message was taken; 0 would make it deliver the message again, after
  // its memory was already freed here.
  return 1;
}

void onDelivered(void* context, MQTTClient_deliveryToken token) {
  auto* self = static_cast<MqttLink*>(context);
  if (self->handlers().delivered) self->handlers().delivered(static_cast<int>(token));
}

std::string pahoError(int rc) {
  // Positive codes are the broker's refusal (CONNACK); negative ones the client's.
  static const char* const refused[] = {"",
                                        "unacceptable protocol version",
                                        "client id rejected",
                                        "server unavailable",
                                        "bad user name or password",
                                        "not authorised"};
  if (rc >= 1 && rc <= 5) return std::string("the broker refused: ") + refused[rc];
  if (rc == MQTTCLIENT_FAILURE) return "no connection (broker down, refusing or unreachable)";
  const char* text = MQTTClient_strerror(rc);
  return std::string(text ? text : "error") + " (" + std::to_string(rc) + ")";
}
}  // namespace

bool readPasswordFile(const std::string& path, std::string* password, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = "password_file " + path + " cannot be read";
    return false;
  }
  std::getline(in, *password);
  // getline removes only the line feed, so a file with CRLF endings would otherwise leave a
  // carriage return in the password. An empty file gives an empty password and still returns true.
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return true;
}

MqttLink::MqttLink(const MqttConfig& config, const std::string& clientId, Handlers handlers)
    : config_(config), handlers_(std::move(handlers)) {
  MQTTClient c = nullptr;
  if (MQTTClient_create(&c, config.url.c_str(), clientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                        nullptr) == MQTTCLIENT_SUCCESS) {
    client_ = c;
    // Paho wants callbacks set while the client is disconnected, so this comes before any connect.
    // It keeps the raw this pointer, which is why the object must stay at one address. If creation
    // failed, client_ stays null and connect reports it.
    MQTTClient_setCallbacks(c, this, &onLost, &onMessage, &onDelivered);
  }
}

MqttLink::~MqttLink() {
  if (client_) {
    MQTTClient c = client(client_);
    MQTTClient_destroy(&c);
  }
}

bool MqttLink::connect(const Outgoing& will, std::string* why) {
  if (!client_) {
    *why = "the MQTT client cannot be created for " + config_.url;
    return false;
  }
  // The password is read at the first connect and kept for later ones; the file is read again only
  // while the kept password is empty.
  if (!config_.passwordFile.empty() && password_.empty() &&
      !readPasswordFile(config_.passwordFile, &password_, why))
    return false;
  MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
  options.keepAliveInterval = static_cast<int>(config_.keepaliveS);
  // With a clean session the broker keeps no subscriptions from an earlier connection, so
  // subscribe is needed after each connect.
  options.cleansession = 1;
  // Several QoS 1 messages (the outbox's) wait for their PUBACK at once; the client's default
  // (reliable) would hold every publish until the one before it is acknowledged.
  options.reliable = 0;
  options.maxInflightMessages = 64;
  options.connectTimeout = 5;
  options.MQTTVersion = MQTTVERSION_3_1_1;
  MQTTClient_willOptions w = MQTTClient_willOptions_initializer;
  w.topicName = will.topic.c_str();
  // A null message makes Paho take the will from payload, which has a length, so binary data with
  // zero bytes survives. w and ssl are locals that options points to; they must live until
  // MQTTClient_connect returns.
  w.message = nullptr;
  w.payload.data = will.payload.data();
  w.payload.len = static_cast<int>(will.payload.size());
  w.qos = 1;
  w.retained = 0;
  options.will = &w;
  if (!config_.username.empty()) options.username = config_.username.c_str();
  if (!config_.passwordFile.empty()) options.password = password_.c_str();
  MQTTClient_SSLOptions ssl = MQTTClient_SSLOptions_initializer;
  if (config_.url.rfind("ssl://", 0) == 0) {
    if (!config_.caFile.empty()) ssl.trustStore = config_.caFile.c_str();
    if (!config_.certFile.empty()) ssl.keyStore = config_.certFile.c_str();
    if (!config_.keyFile.empty()) ssl.privateKey = config_.keyFile.c_str();
    options.ssl = &ssl;
  }
  const int rc = MQTTClient_connect(client(client_), &options);
  if (rc != MQTTCLIENT_SUCCESS) {
    *why = pahoError(rc);
    return false;
  }
  return true;
}

bool MqttLink::subscribe(const std::string& filter, std::string* why) {
  const int rc = MQTTClient_subscribe(client(client_), filter.c_str(), 1);
  if (rc != MQTTCLIENT_SUCCESS) {
    *why = "subscribe to " + filter + ": " + pahoError(rc);
    return false;
  }
  return true;
}

bool MqttLink::publish(const Outgoing& message, std::string* why) {
  int token = 0;
  return send(message, 0, &token, why);
}

bool MqttLink::publishAcknowledged(const Outgoing& message, int* token, std::string* why) {
  return send(message, 1, token, why);
}

bool MqttLink::send(const Outgoing& message, int qos, int* token, std::string* why) {
  MQTTClient_deliveryToken t = 0;
  const int rc = MQTTClient_publish(client(client_), message.topic.c_str(),
                                    static_cast<int>(message.payload.size()),
                                    message.payload.data(), qos, 0, &t);
  if (rc != MQTTCLIENT_SUCCESS) {
    *why = "publish on " + message.topic + ": " + pahoError(rc);
    return false;
  }
  *token = static_cast<int>(t);
  return true;
}

void MqttLink::disconnect() {
  // Waits up to 2000 ms for messages in flight to finish. After a clean disconnect the broker
  // discards the will instead of publishing it.
  if (client_) MQTTClient_disconnect(client(client_), 2000);
}

}  // namespace edge
