// The bridge's process-wide values: the current channel and the output directory.
#include "process_state.h"

#include <atomic>
#include <mutex>

namespace zelkmb {
namespace {

// Keeps one channel number and one directory text for the whole process, plus the turnstile that
// transfers queue on. The channel is a lone atomic, so it can be polled while a transfer runs; the
// text is copied in and out under a mutex.
constexpr std::int32_t kRequestNothing = 1;
constexpr std::int32_t kRequestDevice = 2;

std::atomic<std::int32_t> g_currentDevice{kNoDevice};

// Function-local so that no initialisation order between translation units matters.
std::mutex& PathMutex() {
  // Never deleted, so calls during process exit still find it.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::string& PathText() {
  static std::string* text = new std::string;
  return *text;
}

}  // namespace

std::int32_t CurrentDevice() {
  return g_currentDevice.load();
}

void SetCurrentDevice(std::int32_t channel) {
  g_currentDevice.store(channel);
}

std::string OutputPath() {
  std::lock_guard<std::mutex> lock(PathMutex());
  // The copy is made before the lock is released; a reference would let a later set change the
  // text under its reader.
  return PathText();
}

void SetOutputPath(const std::string& directory) {
  std::lock_guard<std::mutex> lock(PathMutex());
  PathText() = directory;
}

std::int32_t SetPath(const char* directory) {
  // A std::string must not be built from a null pointer.
  SetOutputPath(directory != nullptr ? directory : "");
  return 1;
}

std::int32_t IoDevNb(std::int32_t request, std::int32_t* channel) {
  switch (request) {
    case kRequestNothing:
      return kRequestNothing;
    case kRequestDevice:
      // With a null channel the request still answers 2.
      if (channel != nullptr) *channel = CurrentDevice();
      return kRequestDevice;
    default:
      return 0;
  }
}

plat::Turnstile& TransferTurnstile() {
  static plat::Turnstile* turnstile = new plat::Turnstile;  // never destroyed: used during exit
  return *turnstile;
}

void ResetProcessState() {
  SetCurrentDevice(kNoDevice);
  SetOutputPath(std::string());
}

}  // namespace zelkmb
