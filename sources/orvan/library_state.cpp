// The load and unload sequences of the library.
#include "library_state.h"

#include "engine/comm_settings.h"
#include "history/timestamp_file.h"
#include "library/diagnostic_log.h"
#include "library/shared_section.h"
#include "platform/clock.h"
#include "transport/alternate_comm.h"
#include "transport/overlapped_table.h"
#include "transport/tcp_transport.h"

namespace orvan {

const char kSharedSectionName[] = "Orvan.GlobalD";

namespace {

plat::Module g_ownModule = nullptr;

}  // namespace

// The attach result is ignored because a refused mapping leaves a zeroed private section in use.
// CreateOverlappedTable must run before the first overlapped lookup or export, since those
// dereference the lock it creates.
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

// Deleting the overlapped table's lock leaves a null pointer that lookups dereference, so the
// table is usable again only after another ProcessAttach.
void ReleaseProcessLocks() {
  CloseDiagnosticLogMutex();
  CloseTimestampFileMutex();
  DeleteOverlappedTable();
}

plat::Module OwnModule() {
  return g_ownModule;
}

}  // namespace orvan
