// The load and unload sequences of the library.
#include "library_state.h"

#include "alternate_comm.h"
#include "comm_settings.h"
#include "diagnostic_log.h"
#include "overlapped_table.h"
#include "platform/clock.h"
#include "shared_section.h"
#include "tcp_transport.h"
#include "timestamp_file.h"

namespace orvan {

const char kSharedSectionName[] = "Orvan.GlobalD";

namespace {

plat::Module g_ownModule = nullptr;

}  // namespace

void ProcessAttach(plat::Module self, const std::string& sharedSectionName) {
  g_ownModule = self;
  plat::loadTimeZone();
  AttachSharedSection(sharedSectionName);
  ResetCommSettings();
  SetUpDiagnosticLog();
  SetUpTimestampFile();
  CreateOverlappedTable();
  ResetSocketTable();
  UninstallAlternateCommApiSet();
}

void ProcessDetach() {
  ReleaseSocketLibrary();
}

void ReleaseProcessLocks() {
  CloseDiagnosticLogMutex();
  CloseTimestampFileMutex();
  DeleteOverlappedTable();
}

plat::Module OwnModule() {
  return g_ownModule;
}

}  // namespace orvan
