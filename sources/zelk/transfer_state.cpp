// The process-wide values of the channel bridge and the transfer commands.
#include "transfer_state.h"

#include <cstring>
#include <mutex>

namespace zelk {

namespace {

TransferState g_state;
std::mutex g_binMutex;
char g_binDirectory[kBinDirectoryMax + 1] = {};

}  // namespace

TransferState& transferState() {
  return g_state;
}

std::string binDirectory() {
  std::lock_guard<std::mutex> guard(g_binMutex);
  return g_binDirectory;
}

bool setBinDirectory(const char* text) {
  if (text == nullptr) text = "";
  // Never reads more of the host's text than one character past the limit.
  const std::size_t length = strnlen(text, kBinDirectoryMax + 1);
  std::lock_guard<std::mutex> guard(g_binMutex);
  if (length > kBinDirectoryMax) {
    g_binDirectory[0] = '\0';
    return false;
  }
  std::memcpy(g_binDirectory, text, length);
  g_binDirectory[length] = '\0';
  return true;
}

plat::Turnstile& transferTurnstile() {
  static plat::Turnstile* turnstile = new plat::Turnstile;  // never destroyed: used during exit
  return *turnstile;
}

void resetTransferStateForTesting() {
  g_state.writePause = kInitialWritePause;
  g_state.readCallCount = 0;
  g_state.progressActive = 0;
  g_state.progressMode = 0;
  g_state.progressFunction = nullptr;
  g_state.progressLibrary = nullptr;
  setBinDirectory("");
}

}  // namespace zelk
