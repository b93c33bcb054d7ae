// A symbol that the main program exports (dlsym in the global scope: the program and the
// libraries it was linked with).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>

#include "internal.h"

namespace plat {
namespace detail {

void* mainProgramSymbol(const char* name) {
  return dlsym(RTLD_DEFAULT, name);
}

}  // namespace detail
}  // namespace plat
