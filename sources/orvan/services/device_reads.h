// The device services that other parts of the library call: each export of these is a thin
// wrapper that turns the status into the caller's last error.
#pragma once

#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// OrvanReadMemory: count bytes of the RTU's memory at address of bank.
Status ReadMemory(ComHandle handle, std::uint32_t station, std::uint16_t address, std::uint8_t bank,
                  std::uint8_t count, std::uint8_t* buffer, OrvanBool checkCarrier);

// OrvanReadAbsolute / OrvanWriteAbsolute: values of a kind (bit, word, double word) at an
// absolute address.
Status ReadAbsolute(ComHandle handle, std::uint32_t station, std::int32_t kind,
                    std::uint32_t address, std::int32_t count, std::int32_t* values,
                    OrvanBool checkCarrier);
Status WriteAbsolute(ComHandle handle, std::uint32_t station, std::int32_t kind,
                     std::uint32_t address, std::int32_t count, const std::int32_t* values,
                     OrvanBool checkCarrier);

// OrvanRead / OrvanWrite: values of a variable type from index on.
Status Read(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
            std::int32_t variableType, std::int32_t index, std::int32_t count, std::int32_t* values,
            OrvanBool checkCarrier);
Status Write(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
             std::int32_t variableType, std::int32_t index, std::int32_t count,
             const std::int32_t* values, OrvanBool checkCarrier);

// OrvanReadStringAbsoluteA / OrvanWriteStringAbsoluteA: a string variable at an absolute address.
Status ReadStringAbsolute(ComHandle handle, std::uint32_t station, std::uint32_t address,
                          char* buffer, std::int32_t bufferSize, OrvanBool checkCarrier);
Status WriteStringAbsolute(ComHandle handle, std::uint32_t station, std::uint32_t address,
                           const char* text, OrvanBool checkCarrier);

// OrvanReadAlertByAbsoluteCode: the alert stored in slot code & 0xFF; when format is not null it
// receives the layout of the RTU's answer (0 or 1).
Status ReadAlertByAbsoluteCode(ComHandle handle, std::int32_t deviceType, std::uint8_t station,
                               std::uint32_t code, AlertRecord* record, OrvanBool checkCarrier,
                               std::int32_t* format = nullptr);

// OrvanGetLoaderStatus, OrvanStopProgram and OrvanStartProgram.
Status GetLoaderStatus(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                       LoaderStatus* status, OrvanBool checkCarrier);
Status StopProgram(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                   OrvanBool checkCarrier);
Status StartProgram(ComHandle handle, std::int32_t deviceType, std::uint32_t programStation,
                    std::uint32_t loaderStation, std::uint32_t lineParameters,
                    std::uint32_t options);

}  // namespace orvan
