// Dynamic loading with dlopen(). Library names are tried as given and in the platform's forms
// (lib<name>.so, <name>.so, lower case, a ".dll" suffix dropped), first next to the module that
// holds the seam, then on the loader's path.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/last_error.h"

namespace plat {
namespace {

// Turns a library name into an ordered list of candidate paths and gives them to dlopen() until
// one succeeds, either to load the library or only to find it already loaded. A Module is the raw
// dlopen() handle, so the loader counts the references: a successful load holds one until
// freeLibrary, while lookups by name or by address give theirs back before they return.
std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char
  // parameter.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // Only the end of s is lowered, so tail has to be passed in lower case.
  return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == tail;
}

// The forms of a bare library name, in the order they are tried.
std::vector<std::string> nameForms(const std::string& name) {
  std::string stem = name;
  if (endsWith(stem, ".dll")) stem.resize(stem.size() - 4);
  std::vector<std::string> forms;
  auto add = [&](const std::string& f) {
    if (std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(f);
  };
  add(name);
  // "Foo.DLL" gives Foo.DLL, libFoo.so, Foo.so, libfoo.so, foo.so; for a stem already in lower
  // case the second round adds nothing.
  for (const std::string& s : {stem, lower(stem)}) {
    add("lib" + s + ".so");
    add(s + ".so");
  }
  return forms;
}

std::string directoryOfSeam() {
  Dl_info info{};
  // The address of a function defined here makes dladdr() report the file that contains this code.
  if (dladdr(reinterpret_cast<void*>(&nameForms), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  std::string path = info.dli_fname;
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Every path to try, in order.
std::vector<std::string> candidates(const std::string& name) {
  // A name with a slash is a path: it is tried exactly as given, with no other forms or
  // directories.
  if (name.find('/') != std::string::npos) return {name};
  std::vector<std::string> forms = nameForms(name);
  std::vector<std::string> out;
  std::string dir = directoryOfSeam();
  if (!dir.empty()) {
    for (const std::string& f : forms) out.push_back(dir + "/" + f);
  }
  out.insert(out.end(), forms.begin(), forms.end());
  return out;
}

thread_local std::string lastLoadError;

}  // namespace

Module loadLibrary(const std::string& name) {
  if (name.empty()) {
    lastLoadError = "no library name given";
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  std::string refused, tried;
  for (const std::string& path : candidates(name)) {
    if (void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return m;
    const char* why = dlerror();
    const std::string text = why != nullptr ? why : "";
    // A file that is there and refused says more than the forms that are not there.
    if (refused.empty() && text.find("No such file or directory") == std::string::npos) {
      refused = text;
    }
    tried += (tried.empty() ? "" : ", ") + path;
  }
  lastLoadError = !refused.empty() ? refused : "No such file or directory (tried " + tried + ")";
  setLastError(kErrorModNotFound);
  return nullptr;
}

std::string loadLibraryError() {
  return lastLoadError;
}

Module findLoadedModule(const std::string& name) {
  for (const std::string& path : candidates(name)) {
    // RTLD_NOLOAD yields a handle only for a library that is already loaded, so this search loads
    // nothing.
    if (void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      dlclose(m);  // GetModuleHandle does not add a reference
      return m;
    }
  }
  setLastError(kErrorModNotFound);
  return nullptr;
}

void freeLibrary(Module m) {
  if (m != nullptr) dlclose(m);
}

void* getProcAddress(Module m, const char* name) {
  if (m == nullptr || name == nullptr) {
    setLastError(kErrorInvalidHandle);
    return nullptr;
  }
  void* p = dlsym(m, name);
  if (p == nullptr) setLastError(kErrorProcNotFound);
  return p;
}

void* getProcAddressByOrdinal(Module, std::uint16_t) {
  setLastError(kErrorProcNotFound);
  return nullptr;
}

// The ordinal is ignored and the name alone decides, since dlsym() looks symbols up by name.
void* getExport(Module m, std::uint16_t, const char* name) {
  return getProcAddress(m, name);
}

Module moduleOfAddress(const void* address) {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (address == nullptr ||
      dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    setLastError(kErrorModNotFound);
    return nullptr;
  }
  // The loader records the main program with an empty name; dlopen() takes nullptr for it.
  void* m = (map->l_name == nullptr || map->l_name[0] == '\0')
                ? dlopen(nullptr, RTLD_NOW)
                : dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
  if (m != nullptr) dlclose(m);
  return m;
}

std::string moduleFileName(Module m) {
  struct link_map* map = nullptr;
  if (m != nullptr && dlinfo(m, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
      map->l_name != nullptr && map->l_name[0] != '\0') {
    return map->l_name;
  }
  // A map still null means dlinfo() refused the handle, whereas an empty name belongs to the
  // program and goes on below.
  if (m != nullptr && map == nullptr) {
    setLastError(kErrorInvalidHandle);
    return std::string();
  }
  // The program itself (nullptr, or the handle of the main program).
  char path[PATH_MAX];
  // readlink() does not terminate the text, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    setLastError(kErrorGenFailure);
    return std::string();
  }
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace plat
