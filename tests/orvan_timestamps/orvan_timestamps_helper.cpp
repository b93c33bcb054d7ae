// orvan_timestamps_helper: one of several processes that write one timestamp file at the same
// time. It runs the library's load sequence on a given shared section, sets the file's name and
// writes the resume times of COUNT RTUs of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "history/timestamp_file.h"
#include "library_state.h"
#include "orvan.h"
#include "platform/dynlib.h"
#include "platform/sync.h"
#include "platform/types.h"
#include "platform/ui.h"
#include "quiet_ui_sink.h"

namespace {

// Each argument is checked before the library is loaded, so a bad command line touches neither the
// section nor the file. main then attaches to the section, names the file and hands over to Write,
// whose result becomes the exit status. Several such processes differ only by TAG, which goes into
// both the RTU key and the values, so each stored value shows who wrote it.
const char kUsage[] =
    "usage: orvan_timestamps_helper SECTION PATH TAG COUNT [BARRIER]\n"
    "\n"
    "Loads the library's state on the shared section SECTION, sets the timestamp file to PATH\n"
    "and, for n = 0 .. COUNT-1, writes tables 1..3 of the RTU (station n, rtuByte TAG) with\n"
    "TAG*1000000 + n*10 + table. The writer of TAG 3 also writes table 70 of its RTU\n"
    "COUNT/2 (TAG*1000000 + n*10 + 70), which widens the file. With BARRIER it first holds\n"
    "the named mutex BARRIER-ready-TAG and waits for BARRIER-go, so that writers start together.\n"
    "\n"
    "Exit status: 0 done, 1 a write failed, 2 bad arguments.\n";

// Accepts a whole decimal number within low..high. Empty text leaves end at text and "12x" leaves
// it at 'x', so both are refused; a number too large for long is clamped by strtol and then falls
// outside the range. *value is overwritten even on failure.
bool Number(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value >= low && *value <= high;
}

int Write(long tag, long count, const char* barrier) {
  std::unique_ptr<plat::NamedMutex> ready;
  if (barrier != nullptr) {
    // Held until the writes are done: a parent that finds this mutex taken knows the writer has
    // reached the barrier.
    ready.reset(new plat::NamedMutex(std::string(barrier) + "-ready-" + std::to_string(tag)));
    plat::NamedMutex go(std::string(barrier) + "-go");
    if (!ready->wait(plat::kInfinite) || !go.wait(plat::kInfinite)) return 1;
    // Released at once so that the next waiting writer passes too; holding it would run the
    // writers one after another.
    go.release();
  }
  const std::uint32_t base = static_cast<std::uint32_t>(tag) * 1000000u;
  for (long n = 0; n < count; ++n) {
    const std::uint32_t station = static_cast<std::uint32_t>(n);
    const std::uint32_t mine = base + station * 10;
    const std::uint32_t values[] = {mine + 1, mine + 2, mine + 3};
    if (orvan::WriteTimestamps(station, static_cast<std::uint32_t>(tag), 1, 3, values) !=
        orvan::kOk) {
      std::fprintf(stderr, "orvan_timestamps_helper: write %ld of %ld failed\n", n, tag);
      return 1;
    }
    const std::uint32_t wide[] = {mine + 70};
    // With COUNT 40 this is n = 20, giving 3000000 + 200 + 70 = 3000270. The table lies beyond the
    // width of 66, so the file is resized in the middle of the run.
    if (tag == 3 && n == count / 2 &&
        orvan::WriteTimestamps(station, static_cast<std::uint32_t>(tag), 70, 1, wide) !=
            orvan::kOk) {
      std::fprintf(stderr, "orvan_timestamps_helper: table 70 of %ld failed\n", tag);
      return 1;
    }
  }
  if (ready) ready->release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  long tag = 0;
  long count = 0;
  if ((argc != 5 && argc != 6) || !Number(argv[3], 0, 255, &tag) ||
      !Number(argv[4], 0, 256, &count)) {
    std::fputs("orvan_timestamps_helper: bad arguments (see --help)\n", stderr);
    return 2;
  }
  test_support::QuietUiSink quiet;
  plat::setUiSink(&quiet);
  orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&main)), argv[1]);
  // Stays 1 when the library refuses the file name, so that counts as a failed write.
  int status = 1;
  if (OrvanSetTimeStampFilenameA(argv[2]))
    status = Write(tag, count, argc == 6 ? argv[5] : nullptr);
  // Detaching comes before the sink is taken away, so messages from the unloading still go to the
  // quiet sink.
  orvan::ProcessDetach();
  plat::setUiSink(nullptr);
  return status;
}
