// The history download (OrvanDownloadDB) from the RTU simulator in process, over a lent channel
// on the virtual clock: an RTU of device type 0 holding two full chronologies and 64 full
// sampling tables (about 100 000 records). Prints the CPU time per record of the whole process
// (library and simulator together) and the growth of the peak resident set during the download.
// Then the merge of the download (records in per-table runs: chronologies newest first, sampling
// tables oldest first) on 1 000 000 records against std::sort of the same array, in the same run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "history/history_merge.h"
#include "library/shared_section.h"
#include "library_state.h"
#include "orvan.h"
#include "peak_memory.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/virtual_clock.h"
#include "platform/ui.h"
#include "rtu_sim/lent_channel.h"

namespace {

// Measures the CPU time and memory growth of whole history downloads, then sets the library's run
// merge against std::sort on made-up records. main puts a virtual clock and a recording UI sink in
// place, attaches the library to a shared section of its own, fills one simulated station and
// lends its channel to the library. Download() runs several times on that same station, and the
// median CPU time and the largest growth are printed. BenchMerge() needs neither station nor
// channel: it works on arrays from TableRuns().
constexpr int kRuns = 3;
constexpr int kSamplingTables = 64;
constexpr std::uint32_t kOs = bench::kHistoryOs;
constexpr std::uint32_t kStart = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr std::size_t kMergeRecords = 1000000;

bool AttachLibrary() {
  // The process id in the name keeps two benches running at once from sharing a section.
  const std::string name = "bench-history-download-" + std::to_string(plat::processId());
  void* section = plat::mapSharedSection(name, sizeof(orvan::OrvanSharedSection));
  if (section == nullptr) return false;
  // The library must find zeroed state when it attaches, so the section is cleared first.
  std::memset(section, 0, sizeof(orvan::OrvanSharedSection));
  orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&AttachLibrary)), name);
  return true;
}

struct DownloadRun {
  bool ok;
  std::int32_t count;
  bool ordered;
  double cpuSeconds;
  std::uint64_t exchanges;
  // Stays 0 when the peak could not be reset or did not rise above the starting size.
  std::uint64_t peakGrowthKiB;
};

DownloadRun Download(rtusim::RtuModel& model, ComHandle handle) {
  HistoryRecord* records = nullptr;
  std::int32_t count = 0;
  const std::uint64_t before = model.requestsSeen();
  // The peak is a high-water mark: without a reset before the base is read, an earlier run's peak
  // would hide this run's growth.
  const bool reset = plat_bench::ResetPeakResident();
  const std::uint64_t base = plat_bench::CurrentResidentKiB();
  const std::clock_t start = std::clock();
  const OrvanBool ok = OrvanDownloadDB(handle, 0, 1, 0, 1, kOs, ORVAN_DB_ALL_TABLES, 0, nullptr,
                                       &records, &count, 0);
  // CPU time is taken before the order check below, so that loop is not charged to the download.
  const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const std::uint64_t peak = plat_bench::PeakResidentKiB();
  // A null array counts as not ordered. Neighbours with equal times pass, since records of
  // different tables may share a second.
  bool ordered = records != nullptr;
  for (std::int32_t i = 1; ordered && i < count; ++i) {
    ordered = records[i - 1].time <= records[i].time;
  }
  OrvanFree(records);
  return {ok != 0,
          count,
          ordered,
          cpu,
          model.requestsSeen() - before,
          reset && peak > base ? peak - base : 0};
}

// 1 000 000 records as a download collects them: two chronologies newest first, then 64
// sampling tables oldest first, over the same weeks.
std::vector<HistoryRecord> TableRuns(std::vector<orvan::RecordSpan>* spans,
                                     std::vector<std::size_t>* sizes) {
  std::vector<HistoryRecord> records;
  records.reserve(kMergeRecords);
  const std::size_t chronology = 50000;
  // 900000 records over 64 tables give 14062 each, with 32 left over for the last table.
  const std::size_t sampling = (kMergeRecords - 2 * chronology) / kSamplingTables;
  // The fixed seed gives the same records in each run of the bench, so figures can be compared.
  std::mt19937 random(7);
  for (int c = 0; c < 2; ++c) {
    std::vector<std::uint32_t> times(chronology);
    std::uint32_t t = kStart + static_cast<std::uint32_t>(c);
    // Each step adds 1 to 90 seconds, so the times within a chronology rise strictly.
    for (std::uint32_t& time : times) time = t += 1 + random() % 90;
    // Walks from the newest entry down to index 0; the test reads i before the decrement, so the
    // unsigned index ends the loop correctly.
    for (std::size_t i = chronology; i-- > 0;) {
      records.push_back({times[i],
                         0x30000u | (c ? 0x8000u : 0) | static_cast<std::uint32_t>(i % 97),
                         static_cast<std::int32_t>(i)});
    }
    sizes->push_back(chronology);
  }
  for (int n = 0; n < kSamplingTables; ++n) {
    // The last table takes whatever is missing: 1000000 - 985906 = 14094 records, which makes the
    // total exact.
    std::size_t size = n + 1 == kSamplingTables ? kMergeRecords - records.size() : sampling;
    // Periods go from 30 to 210 seconds and repeat every seven tables, so the runs overlap in time
    // but have different densities.
    const std::uint32_t period = 30u * static_cast<std::uint32_t>(1 + n % 7);
    for (std::size_t i = 0; i < size; ++i) {
      records.push_back(
          {kStart + static_cast<std::uint32_t>(n) + static_cast<std::uint32_t>(i) * period,
           0x18200u + static_cast<std::uint32_t>(n), static_cast<std::int32_t>(i)});
    }
    sizes->push_back(size);
  }
  std::size_t at = 0;
  for (std::size_t s : *sizes) {
    // The spans point into the vector's buffer, so they are made after the last push_back.
    // Returning the vector keeps that buffer, and the caller must keep the vector alive as long as
    // it uses the spans.
    spans->push_back({records.data() + at, s});
    at += s;
  }
  return records;
}

// CPU milliseconds of the process since `start` (the machine may be shared: wall time is not).
double CpuMs(std::clock_t start) {
  return static_cast<double>(std::clock() - start) * 1e3 / CLOCKS_PER_SEC;
}

// Takes a copy, so the caller's order stays as it was. The vector must not be empty; of five
// values the one at index 2 is returned.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BenchMerge() {
  std::vector<orvan::RecordSpan> spans;
  std::vector<std::size_t> sizes;
  const std::vector<HistoryRecord> collected = TableRuns(&spans, &sizes);
  // The merge writes through a bare pointer, so the target already has room for the records of all
  // spans.
  std::vector<HistoryRecord> merged(collected.size());
  std::vector<HistoryRecord> sorted;
  std::vector<double> mergeTimes, sortTimes;
  bool same = true;
  // Merge and sort take turns within a round, so a change in the machine's load touches both.
  for (int round = 0; round < 5; ++round) {
    std::clock_t start = std::clock();
    orvan::MergeRecordSpans(spans.data(), spans.size(), merged.data());
    mergeTimes.push_back(CpuMs(start));
    // The copy is made before the clock is read again: the sort has to start from the unsorted
    // runs, but copying is not part of its time.
    sorted = collected;
    start = std::clock();
    std::sort(sorted.begin(), sorted.end(), orvan::OlderThan);
    sortTimes.push_back(CpuMs(start));
    // Only times are compared, because std::sort may leave records with equal times in another
    // order than the merge.
    for (std::size_t i = 0; i < merged.size(); ++i) same = same && merged[i].time == sorted[i].time;
  }
  std::printf(
      "merge of %zu records in %zu table runs: run merge %.1f ms, std::sort %.1f ms CPU (median "
      "of 5), ratio %.2f; same order of times: %s\n",
      collected.size(), spans.size(), Median(mergeTimes), Median(sortTimes),
      Median(mergeTimes) / Median(sortTimes), same ? "yes" : "NO");

  // The same records in random order: no runs to use (the merge's worst case).
  std::vector<HistoryRecord> shuffled = collected;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  // A single span over the whole array gives the merge no table boundaries to go by.
  const orvan::RecordSpan one{shuffled.data(), shuffled.size()};
  std::clock_t start = std::clock();
  orvan::MergeRecordSpans(&one, 1, merged.data());
  const double mergeMs = CpuMs(start);
  sorted = shuffled;
  start = std::clock();
  std::sort(sorted.begin(), sorted.end(), orvan::OlderThan);
  std::printf("same records shuffled (no runs): run merge %.1f ms, std::sort %.1f ms CPU\n",
              mergeMs, CpuMs(start));
}

}  // namespace

int main() {
  // A zero offset keeps any local time conversion independent of the machine's zone.
  plat::setTimeZone("UTC0");
  plat::VirtualClock clock(1000, 1709294400);  // 2024-03-01
  plat::setClock(&clock);
  plat::RecordingUiSink ui;
  plat::setUiSink(&ui);
  if (!AttachLibrary()) {
    std::fprintf(stderr, "bench_history_download: no shared section\n");
    return 1;
  }
  rtusim::RtuModel model;
  model.addStation(1);
  model.withStation(1, [](rtusim::Station& st) { bench::FillHistory(st, kSamplingTables, 90); });
  {
    rtusim::LentChannel lent(model, 0x48495354u);
    const AlternateCommApiSet set = lent.apiSet();
    OrvanSetAlternateCommAPISet(&set);
    std::vector<DownloadRun> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(Download(model, lent.handle()));
    // The library is taken off the channel while lent still exists; the block then ends its life
    // before the merge bench.
    OrvanSetAlternateCommAPISet(nullptr);
    std::vector<double> cpu;
    std::uint64_t growth = 0;
    bool ok = true;
    for (const DownloadRun& r : runs) {
      cpu.push_back(r.cpuSeconds);
      // The largest growth is kept because a later run can reuse memory the process already holds
      // and so show less.
      growth = std::max(growth, r.peakGrowthKiB);
      // Each run must succeed, be in time order and bring as many records as the first.
      ok = ok && r.ok && r.ordered && r.count == runs.front().count;
    }
    const double median = Median(cpu);
    const std::int32_t count = runs.front().count;
    std::printf(
        "download of 2 full chronologies and %d full sampling tables: %s, %d records in time "
        "order, %llu exchanges; CPU %.1f ms per download, %.3f us per record (median of %d); "
        "peak resident set +%llu KiB during a download (records: %zu KiB twice: tables and "
        "merged array)\n",
        kSamplingTables, ok ? "ok" : "FAILED", count,
        static_cast<unsigned long long>(runs.front().exchanges), median * 1e3,
        count > 0 ? median * 1e6 / count : 0.0, kRuns, static_cast<unsigned long long>(growth),
        static_cast<std::size_t>(count) * sizeof(HistoryRecord) / 1024);
  }
  BenchMerge();
  plat::setUiSink(nullptr);
  plat::setClock(nullptr);
  return 0;
}
