// Orvan's services driven by a fuzzer's input (fuzz/orvan_services.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "orvan.h"

namespace fuzz {

// Service numbers 0..kServiceCount-1: variables, string variables and memory (0-7), alerts
// (8-9), log-on and identity (10-11), loader and program control (12-21), slave detection (22),
// lists of choices (23), flash and flash files (24-28), history download (29-31), and
// OrvanJBusRequest (32-35).
constexpr int kServiceCount = 36;
constexpr std::size_t kParameterBytes = 16;

// The head of an input: the service, the harness's flags and the service's parameter bytes.
struct ServiceCall {
  std::uint8_t service = 0;
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> parameters;
};

// One answer of an input: length, cut (bytes per read or send, 0 = all at once), body.
struct Answer {
  std::size_t cut = 0;
  std::vector<std::uint8_t> body;
};

ServiceCall ReadServiceCall(Input& in);
Answer ReadAnswer(Input& in);
// The same records written (the seed recorder); a body longer than 255 bytes is cut there.
void WriteServiceCall(const ServiceCall& call, std::vector<std::uint8_t>* out);
void WriteAnswer(const Answer& answer, std::vector<std::uint8_t>* out);

// The library's load sequence in this process (own shared section named after name, diagnostic
// log off, timestamp file in a scratch directory).
void LoadOrvan(const std::string& name);

// Calls the service chosen by `service` on handle with the parameters read from p.
void CallService(std::uint8_t service, Input& p, ComHandle handle, OrvanBool carrier);
// Calls the service of call with its parameter bytes.
void CallService(const ServiceCall& call, ComHandle handle, OrvanBool carrier);

}  // namespace fuzz
