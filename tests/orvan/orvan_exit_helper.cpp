// orvan_exit_helper: a program that loads the built library and the late-user module, lets the
// module's thread use the library, and ends with exit() while that thread is still there.
//
//   orvan_exit_helper LIBRARY LATE_USER_MODULE LOG_FILE
//
// Exit status: 0 the late thread's calls worked after the library's unload sequence, 2 bad
// arguments or a module that did not load, 3 a late call failed; a crash ends it with its signal.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dynlib.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: orvan_exit_helper LIBRARY LATE_USER_MODULE LOG_FILE\n", stderr);
    return 2;
  }
  // The library first: the dynamic loader runs the destructors of modules loaded one after the
  // other in that same order, so the late user's runs after the library's.
  plat::Module library = plat::loadLibrary(argv[1]);
  plat::Module lateUser = plat::loadLibrary(argv[2]);
  if (library == nullptr || lateUser == nullptr) {
    std::fprintf(stderr, "orvan_exit_helper: cannot load %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  using StartFn = bool (*)(plat::Module, const char*);
  auto start = reinterpret_cast<StartFn>(plat::getProcAddress(lateUser, "LateUserStart"));
  if (start == nullptr || !start(library, argv[3])) {
    std::fputs("orvan_exit_helper: the late user did not start\n", stderr);
    return 2;
  }
  std::exit(0);
}
