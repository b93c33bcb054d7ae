// The library's exports of the channel bridge and the transfer commands (zelk/transfer.h).
#include "channel_bridge.h"
#include "transfer_commands.h"
#include "zelk/transfer.h"

extern "C" {

std::int32_t ZELK_STDCALL ctZELKReadComm(std::uint32_t, void* buffer, std::uint32_t wanted,
                                         std::uint32_t* read, OrvanOverlapped*) {
  return zelk::bridgeRead(buffer, wanted, read);
}

std::int32_t ZELK_STDCALL ctZELKWriteComm(std::uint32_t, const void* bytes, std::uint32_t length,
                                          std::uint32_t* written, OrvanOverlapped*) {
  return zelk::bridgeWrite(bytes, length, written);
}

std::int32_t ZELK_STDCALL ctZELKPurgeComm(std::uint32_t channel, std::uint32_t) {
  return zelk::bridgePurge(channel);
}

std::int32_t ZELK_STDCALL ctZELKCommGetStatus(std::uint32_t, std::uint32_t* modemStatus) {
  return zelk::bridgeModemStatus(modemStatus);
}

// The pause goes on as the caller gave it. The floor of 300 ms is applied further in, so an asked
// 100 still leaves here as 100.
std::int32_t ZELK_STDCALL ctZelkTransferData(std::int32_t channel, std::int32_t station,
                                             std::int32_t kind, std::int32_t table,
                                             std::int32_t pause) {
  return zelk::transferData(channel, station, kind, table, pause);
}

std::int32_t ZELK_STDCALL ctZelkAcqSlaveAlarmes(std::int32_t channel, std::int32_t station) {
  return zelk::acknowledgeAlarms(channel, station);
}

}  // extern "C"
