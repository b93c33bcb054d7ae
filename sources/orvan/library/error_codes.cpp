// Error codes and their texts: OrvanGetErrorStringA / OrvanGetErrorStringW.
//
// The texts are the string table of the library (ids 0 to 23). Windows builds carry it as a
// resource (orvan.rc) and load it from the library's own module; other builds compile the same
// texts in (error_texts.h feeds both).
#include "library/error_codes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "library/error_texts.h"
#include "library_state.h"
#include "orvan.h"
#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/resources.h"

namespace orvan {
namespace {

// ErrorCodeTable: the position of a code is the id of its message.
constexpr std::uint32_t kErrorCodeTable[kErrorCodeCount] = {
    ORVAN_E_INVALID_DEVICE_TYPE,   ORVAN_E_INVALID_TABLE,
    ORVAN_E_INVALID_ARGUMENT,      ORVAN_E_OUT_OF_MEMORY,
    ORVAN_E_NOT_IMPLEMENTED,       ORVAN_E_UNKNOWN_ANSWER_VERSION,
    ORVAN_E_REQUEST_NOT_COMPLETED, ORVAN_E_NOT_FOUND,
    ORVAN_E_MEMORY_CORRUPTED,      ORVAN_E_COMM,
    ORVAN_E_DISCONNECTED,          ORVAN_E_ILLEGAL_FUNCTION,
    ORVAN_E_ILLEGAL_DATA_ADDRESS,  ORVAN_E_ILLEGAL_DATA_VALUE,
    ORVAN_E_SLAVE_DEVICE_FAILURE,  ORVAN_E_ACKNOWLEDGE,
    ORVAN_E_SLAVE_DEVICE_BUSY,     ORVAN_E_NEGATIVE_ACKNOWLEDGE,
    ORVAN_E_MEMORY_PARITY_ERROR,   ORVAN_E_ILLEGAL_BLOCK_LENGTH,
    ORVAN_E_ILLEGAL_FRAME_LENGTH,  ORVAN_E_ILLEGAL_BYTE_COUNT,
    ORVAN_E_TEMPORARY_ERROR,       ORVAN_E_ACCESS_DENIED,
};

#if !defined(_WIN32)
// The string table, compiled in.
constexpr const char* kStringTable[kErrorCodeCount] = {
    ORVAN_TEXT_0,  ORVAN_TEXT_1,  ORVAN_TEXT_2,  ORVAN_TEXT_3,  ORVAN_TEXT_4,  ORVAN_TEXT_5,
    ORVAN_TEXT_6,  ORVAN_TEXT_7,  ORVAN_TEXT_8,  ORVAN_TEXT_9,  ORVAN_TEXT_10, ORVAN_TEXT_11,
    ORVAN_TEXT_12, ORVAN_TEXT_13, ORVAN_TEXT_14, ORVAN_TEXT_15, ORVAN_TEXT_16, ORVAN_TEXT_17,
    ORVAN_TEXT_18, ORVAN_TEXT_19, ORVAN_TEXT_20, ORVAN_TEXT_21, ORVAN_TEXT_22, ORVAN_TEXT_23,
};
#endif

// The static text buffers of the two exports, one per process each.
char g_textA[kErrorTextSize];
OrvanWChar g_textW[kErrorTextSize];

// LoadStringA shaped: the message of id, cut to the buffer.
std::string LoadMessage(int id) {
#if defined(_WIN32)
  return plat::loadStringResource(OwnModule(), static_cast<std::uint32_t>(id), kErrorTextSize);
#else
  return std::string(kStringTable[id]).substr(0, kErrorTextSize - 1);
#endif
}

std::u16string LoadMessageW(int id) {
#if defined(_WIN32)
  return plat::loadStringResourceW(OwnModule(), static_cast<std::uint32_t>(id), kErrorTextSize);
#else
  std::u16string wide;
  if (!plat::ansiToWide(LoadMessage(id), &wide)) wide.clear();
  return wide;
#endif
}

std::string UnknownCodeText(std::uint32_t code) {
  char text[kErrorTextSize];
  std::snprintf(text, sizeof text, "Unknown error code %X", static_cast<unsigned>(code));
  return text;
}

// The text of any code: the string table, the system's message, or "Unknown error code %X".
std::string ErrorText(std::uint32_t code) {
  const int id = ErrorTextId(code);
  std::string text = id >= 0 ? LoadMessage(id) : plat::systemErrorText(code);
  if (text.empty()) text = UnknownCodeText(code);
  return text.substr(0, kErrorTextSize - 1);
}

std::u16string ErrorTextW(std::uint32_t code) {
  const int id = ErrorTextId(code);
  std::u16string text;
  if (id >= 0) {
    text = LoadMessageW(id);
  } else if (!plat::ansiToWide(plat::systemErrorText(code), &text)) {
    text.clear();
  }
  if (text.empty() && !plat::ansiToWide(UnknownCodeText(code), &text)) text.clear();
  return text.substr(0, kErrorTextSize - 1);
}

}  // namespace

int ErrorTextId(std::uint32_t code) {
  for (std::size_t id = 0; id < kErrorCodeCount; ++id) {
    if (kErrorCodeTable[id] == code) return static_cast<int>(id);
  }
  return -1;
}

}  // namespace orvan

extern "C" {

const char* ORVAN_API OrvanGetErrorStringA(uint32_t code) {
  const std::string text = orvan::ErrorText(code);
  std::memcpy(orvan::g_textA, text.c_str(), text.size() + 1);
  return orvan::g_textA;
}

#if defined(_WIN32)
const char* ORVAN_API OrvanGetErrorString(uint32_t code) {
  return OrvanGetErrorStringA(code);
}
#else
// The same function under its plain name.
const char* OrvanGetErrorString(uint32_t code) __attribute__((alias("OrvanGetErrorStringA")));
#endif

const OrvanWChar* ORVAN_API OrvanGetErrorStringW(uint32_t code) {
  const std::u16string text = orvan::ErrorTextW(code);
  for (std::size_t i = 0; i < text.size(); ++i) orvan::g_textW[i] = text[i];
  orvan::g_textW[text.size()] = 0;
  return orvan::g_textW;
}

#if !defined(_WIN32)
uint32_t OrvanGetLastError(void) {
  return plat::getLastError();
}
#endif

}  // extern "C"
