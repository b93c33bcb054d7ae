// The node's MQTT 3.1.1 connection (Paho MQTT C): connect with the death certificate as will,
// subscribe, publish, and the broker's messages and connection loss handed to the caller.
#pragma once

#include <functional>
#include <string>

#include "config/config.h"
#include "sparkplug/session.h"

namespace edge {

class MqttLink {
 public:
  struct Handlers {
    std::function<void(std::string topic, std::string payload)> message;
    std::function<void(std::string cause)> lost;
    // The broker acknowledged (PUBACK) the QoS 1 message of this token; may be null.
    std::function<void(int token)> delivered;
  };
  MqttLink(const MqttConfig& config, const std::string& clientId, Handlers handlers);
  ~MqttLink();
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  bool connect(const Outgoing& will, std::string* why);
  bool subscribe(const std::string& filter, std::string* why);
  bool publish(const Outgoing& message, std::string* why);
  // Publishes with QoS 1; *token names the message in handlers().delivered.
  bool publishAcknowledged(const Outgoing& message, int* token, std::string* why);
  void disconnect();

  // What the client's thread calls.
  const Handlers& handlers() const { return handlers_; }

 private:
  bool send(const Outgoing& message, int qos, int* token, std::string* why);

  MqttConfig config_;
  std::string password_;
  Handlers handlers_;
  void* client_ = nullptr;
};

// The password kept in password_file (its first line), or false with *why.
bool readPasswordFile(const std::string& path, std::string* password, std::string* why);

}  // namespace edge
