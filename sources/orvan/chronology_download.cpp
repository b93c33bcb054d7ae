// Placeholder until the table reader lands: every table fails as not implemented.
#include "history_download.h"
#include "platform/last_error.h"

namespace orvan {

bool DownloadZelkChrono(DownloadRequest&) {
  plat::setLastError(ORVAN_E_NOT_IMPLEMENTED);
  return false;
}

}  // namespace orvan
