// Orvan's services driven by a fuzzer's input (fuzz/orvan_services.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "orvan.h"

namespace fuzz {

// Service numbers 0..kServiceCount-1: variables, string variables and memory (0-7), alerts
// (8-9), log-on and identity (10-11), loader and program control (12-21), slave detection (22),
// lists of choices (23), flash and flash files (24-28), history download (29-31), and
// OrvanJBusRequest (32-35).
constexpr int kServiceCount = 36;

// The library's load sequence in this process (own shared section named after name, diagnostic
// log off, timestamp file in a scratch directory).
void LoadOrvan(const std::string& name);

// Calls the service chosen by `service` on handle with the parameters read from p.
void CallService(std::uint8_t service, Input& p, ComHandle handle, OrvanBool carrier);

}  // namespace fuzz
