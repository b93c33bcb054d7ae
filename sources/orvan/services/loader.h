// Loader commands (function 0x16): stop and start the operating system and the modules, default
// line parameters of a channel, terminal mode, the PC card's identity and the loader's state.
#pragma once

#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// Command codes the loader knows.
enum LoaderCommand : std::uint8_t {
  kLoaderStopProgram = 0,
  kLoaderStopOs = 1,
  kLoaderStartOs = 2,
  kLoaderSetDefaultLine = 3,
  kLoaderSetLine = 4,
  kLoaderTerminalMode = 5,
  kLoaderStartModules = 7,
  kLoaderStopModules = 8,
  kLoaderIdentifyCard = 9,
  kLoaderStatus = 0xFF,
};

// Size of the buffer command 9 fills (the answer's data and a terminator always fit).
constexpr std::uint32_t kCardTextBufferSize = 256;

// Sends one loader command and takes its answer. command: 0 to 9 or 0xFF (others:
// ORVAN_E_INVALID_ARGUMENT). channel is sent for commands 3, 4 and 5; baudRate (at least 300),
// parity (0 or 2, or a letter of "NnOoEeMmSs" that stands for them) and lineOption for commands
// 3 and 4. output: a LoaderStatus for command 0xFF, a buffer of kCardTextBufferSize bytes for
// command 9, or null. The device type is not examined here (the exports gate it).
Status RunLoaderCommand(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                        std::uint32_t command, std::uint32_t channel, std::uint32_t baudRate,
                        std::int32_t parity, std::uint32_t lineOption, void* output,
                        OrvanBool checkCarrier);

}  // namespace orvan
