// The second process of the cross-process tests. Commands:
//   hold-mutex <mutex> <section>   take the mutex, set flag 1, wait for flag 2, release, flag 3
//   die-holding <mutex> <section>  take the mutex, set flag 1 and end without releasing it
//   swap <section> <value>         exit status = first byte of the section; then write value
//   count <mutex> <section> <n>    n times: a new mutex object, take it, add 1 to the 32-bit
//                                  counter at offset 0 in two unguarded steps, release, drop it
//   die-writing <file> <n>         write bytes 1, 2, 3 one by one at offsets 0, 1, 2 of a new
//                                  file; the n-th write ends the process (FileFaultCountdown)
// The section is a 16-byte shared section; its first byte is the exchanged value, byte 8 the flag.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/binary_file.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "platform/sync.h"
#include "platform/testing/file_fault_countdown.h"

namespace {

constexpr std::size_t kSectionSize = 16;

std::atomic<unsigned char>* flagOf(void* section) {
  return reinterpret_cast<std::atomic<unsigned char>*>(static_cast<unsigned char*>(section) + 8);
}

int usage() {
  std::fprintf(stderr,
               "usage: platform_test_helper hold-mutex|die-holding <mutex> <section>\n"
               "       platform_test_helper swap <section> <value>\n"
               "       platform_test_helper count <mutex> <section> <n>\n"
               "       platform_test_helper die-writing <file> <n>\n");
  return 2;
}

int holdMutex(const std::string& mutexName, const std::string& sectionName, bool release) {
  void* section = plat::mapSharedSection(sectionName, kSectionSize);
  plat::NamedMutex mutex(mutexName);
  if (section == nullptr || !mutex.valid()) {
    std::fprintf(stderr, "helper: cannot open the mutex or the section\n");
    return 3;
  }
  if (!mutex.wait(10000)) {
    std::fprintf(stderr, "helper: mutex not obtained\n");
    return 4;
  }
  flagOf(section)->store(1);
  if (!release) return 0;  // ends holding it
  // Wait for the test's word (bounded, in case the test died).
  for (int i = 0; i < 20000 && flagOf(section)->load() != 2; ++i) plat::sleepMs(1);
  if (!mutex.release()) return 5;
  flagOf(section)->store(3);
  return 0;
}

int swap(const std::string& sectionName, int value) {
  auto* section = static_cast<unsigned char*>(plat::mapSharedSection(sectionName, kSectionSize));
  if (section == nullptr) return 255;
  int old = section[0];
  section[0] = static_cast<unsigned char>(value);
  return old;
}

int count(const std::string& mutexName, const std::string& sectionName, int n) {
  auto* section = static_cast<unsigned char*>(plat::mapSharedSection(sectionName, kSectionSize));
  if (section == nullptr) return 3;
  auto* counter = reinterpret_cast<volatile std::uint32_t*>(section);
  for (int i = 0; i < n; ++i) {
    plat::NamedMutex mutex(mutexName);  // the lock file may come and go between rounds
    if (!mutex.wait(20000)) return 4;
    std::uint32_t value = *counter;
    std::this_thread::yield();
    *counter = value + 1;
    if (!mutex.release()) return 5;
  }
  return 0;
}

int dieWriting(const std::string& path, int n) {
  plat::BinaryFile file;
  if (!file.open(path, plat::FileMode::kCreate)) return 3;
  plat::FileFaultCountdown countdown(static_cast<std::uint32_t>(n),
                                     plat::fileOperationBit(plat::FileOperation::kWrite), true);
  for (unsigned char b = 1; b <= 3; ++b) {
    if (!file.writeAt(b - 1u, &b, 1)) return 4;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    usage();
    return 0;
  }
  if (argc != 4 && argc != 5) return usage();
  std::string command = argv[1];
  if (command == "hold-mutex") return holdMutex(argv[2], argv[3], true);
  if (command == "die-holding") return holdMutex(argv[2], argv[3], false);
  if (command == "swap") return swap(argv[2], std::atoi(argv[3]));
  if (command == "die-writing" && argc == 4) return dieWriting(argv[2], std::atoi(argv[3]));
  if (command == "count" && argc == 5) return count(argv[2], argv[3], std::atoi(argv[4]));
  return usage();
}
