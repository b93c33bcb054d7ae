// The program's offer of its platform seam to the libraries it loads (see platform/process_seam.h).
// Linked only into programs that share their seam (the CMake function zelk_share_platform_seam).
#include "platform/process_seam.h"

extern "C" ZELK_EXPORT const plat::ProcessSeam* ZELK_CDECL ZelkProcessSeam(void) {
  return plat::ownProcessSeam();
}
