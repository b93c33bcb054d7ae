// The library's export table: the five functions the driver binds.
#include "acknowledgement.h"
#include "alarm_transfer.h"
#include "history_transfer.h"
#include "process_state.h"
#include "zelkmb/zelkmb.h"

// Gives the transfer, alarm, channel and path functions plain C names and the ZELK_STDCALL
// convention for a caller that binds them at run time. Each wrapper passes its arguments on
// unchanged and returns the result as it comes, so argument checks belong to the zelkmb functions.
// Names and signatures must stay in step with the binding side.
extern "C" std::int32_t ZELK_STDCALL ZelkMb_TransferData(std::int32_t channel, std::int32_t station,
                                                         std::int32_t kind) {
  return zelkmb::TransferData(channel, station, kind);
}

extern "C" std::int32_t ZELK_STDCALL ZelkMb_IODevNb(std::int32_t request, std::int32_t* channel) {
  return zelkmb::IoDevNb(request, channel);
}

extern "C" std::int32_t ZELK_STDCALL ZelkMb_TransferAlarme(std::int32_t channel,
                                                           std::int32_t station) {
  return zelkmb::TransferAlarme(channel, station);
}

extern "C" std::int32_t ZELK_STDCALL ZelkMb_AcqSlaveAlarmes(std::int32_t channel,
                                                            std::int32_t station) {
  return zelkmb::AcqSlaveAlarmes(channel, station);
}

extern "C" std::int32_t ZELK_STDCALL ZelkMb_path(const char* directory) {
  return zelkmb::SetPath(directory);
}
