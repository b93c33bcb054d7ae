// The data section shared by every process that has the library loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvan {

constexpr std::size_t kMaxPath = 260;

// Layout of the shared section; it starts all zero.
struct OrvanSharedSection {
  char DiagnosticFilename[kMaxPath];  // NUL-terminated; written under OrvanDriverErrMutex
  char RememberedLogonPassword[9];    // 8 characters and a terminating NUL
  std::uint16_t RememberedLogonCode;
};
static_assert(offsetof(OrvanSharedSection, DiagnosticFilename) == 0, "section layout");
static_assert(offsetof(OrvanSharedSection, RememberedLogonPassword) == 260, "section layout");
static_assert(offsetof(OrvanSharedSection, RememberedLogonCode) == 270, "section layout");
static_assert(sizeof(OrvanSharedSection) == 272, "section layout");

// Maps the named section (creating it zero-filled when no process has it). When the system
// refuses, a zero-filled section private to this process is used instead, so the library still
// works (its log settings are then not shared). Returns false in that case.
bool AttachSharedSection(const std::string& name);
// The section in use (never null once the library is loaded).
OrvanSharedSection& SharedSection();

}  // namespace orvan
