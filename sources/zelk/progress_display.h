// The optional progress library ZELKBG: loaded by name when a transfer starts, kept loaded; one of
// its two functions is the ProgressFunction of the transfer.
#pragma once

#include <cstdint>

namespace zelk {

// Loads ZELKBG unless it is loaded already; true when it is loaded.
bool loadProgressLibrary();
// Kind 1 takes "SetProgBarDLL", kind 2 "SetProgBarDLL_A" as the ProgressFunction (none when the
// loaded library lacks it); other kinds and a missing library change nothing.
void chooseProgressFunction(std::int32_t kind);
// Calls the ProgressFunction, when one is known, with (count, active, "v1.0").
void showProgress(std::int32_t count, std::int32_t active);
// True when ZELKBG is loaded, ProgressMode is 1 and a ProgressFunction is known.
bool progressShown();

}  // namespace zelk
