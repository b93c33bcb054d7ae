// The progress library ZELKBG.
#include "progress_display.h"

#include "platform/dynlib.h"
#include "transfer_state.h"

namespace zelk {

// Loads the optional progress library, picks one of its functions by transfer kind and calls it.
// The steps share TransferState: choosing needs the library loaded first, and showing does nothing
// until a function is known.
bool loadProgressLibrary() {
  TransferState& s = transferState();
  if (s.progressLibrary.load() == nullptr) {
    s.progressLibrary = plat::loadLibrary(zelkbg::kModuleName);
  }
  return s.progressLibrary.load() != nullptr;
}

void chooseProgressFunction(std::int32_t kind) {
  TransferState& s = transferState();
  plat::Module library = s.progressLibrary.load();
  if (library == nullptr || (kind != 1 && kind != 2)) return;
  const char* name = kind == 1 ? zelkbg::kHistoryFunction : zelkbg::kAlarmFunction;
  // A failed lookup stores null over any earlier function, so showProgress then calls nothing and
  // progressShown returns false.
  s.progressFunction = reinterpret_cast<zelkbg::ProgressFn>(plat::getProcAddress(library, name));
}

void showProgress(std::int32_t count, std::int32_t active) {
  if (zelkbg::ProgressFn f = transferState().progressFunction.load()) {
    f(count, active, zelkbg::kVersionText);
  }
}

bool progressShown() {
  const TransferState& s = transferState();
  return s.progressLibrary.load() != nullptr && s.progressMode.load() == 1 &&
         s.progressFunction.load() != nullptr;
}

}  // namespace zelk
