// Download positions: their stored text, the download's since, the records not yet taken and the
// position after a part of them is stored.
#include "history/history_position.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <tuple>

#include "history/history_records.h"

namespace edge {

namespace {

constexpr const char* kTaken = "taken";

// A whole unsigned decimal (or, with base 16, 0x-prefixed hexadecimal) number of 32 bits.
bool readNumber(const std::string& text, int base, std::uint32_t* out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// One "<ident>=<value>*<count>" of the taken list.
bool readTaken(const std::string& item, HistoryPosition* p) {
  const auto eq = item.find('='), star = item.rfind('*');
  if (eq == std::string::npos || star == std::string::npos || star < eq) return false;
  std::uint32_t ident = 0, count = 0;
  if (item.compare(0, 2, "0x") != 0 || !readNumber(item.substr(0, eq), 16, &ident) ||
      !readNumber(item.substr(star + 1), 10, &count) || count == 0)
    return false;
  const std::string value = item.substr(eq + 1, star - eq - 1);
  char* end = nullptr;
  const long long v = std::strtoll(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  p->taken[{ident, static_cast<std::int32_t>(v)}] += count;
  return true;
}

// How many records of ident the position's second holds taken.
std::uint32_t takenOfIdent(const HistoryPosition& p, std::uint32_t ident) {
  std::uint32_t n = 0;
  for (auto it = p.taken.lower_bound({ident, INT32_MIN});
       it != p.taken.end() && it->first.first == ident; ++it)
    n += it->second;
  return n;
}

}  // namespace

std::string positionText(const HistoryPosition& p) {
  std::string out = std::to_string(p.time) + " " + kTaken;
  for (const auto& [record, count] : p.taken) {
    char ident[16];
    std::snprintf(ident, sizeof ident, "0x%08X", record.first);
    out += std::string(" ") + ident + "=" + std::to_string(record.second) + "*" +
           std::to_string(count);
  }
  return out;
}

HistoryPosition positionOf(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  HistoryPosition p;
  if (!(in >> word) || !readNumber(word, 10, &p.time)) return HistoryPosition();
  bool good = !(in >> word) || word == kTaken;  // a bare time: nothing of its second taken
  while (good && in >> word) good = readTaken(word, &p);
  // The time read but not the list: that second is taken again, nothing is left out.
  if (!good) p.taken.clear();
  return p;
}

std::uint32_t downloadSince(const HistoryPosition& p) {
  return p.time > 0 ? p.time - 1 : 0;
}

NewRecords newRecords(const StationConfig& station, std::int32_t table,
                      const HistoryRecord* records, std::int32_t count, const HistoryPosition& p) {
  std::map<std::pair<std::uint32_t, std::int32_t>, std::uint32_t> skip = p.taken;
  std::map<std::tuple<std::uint32_t, std::uint32_t>, std::uint32_t> seen;
  std::vector<HistoryRecord> fresh;
  std::vector<OutboxRecord> keyed;
  for (std::int32_t i = 0; i < count; ++i) {
    const HistoryRecord& h = records[i];
    if (h.time == p.time) {
      auto taken = skip.find({h.ident, h.value});
      if (taken != skip.end() && taken->second > 0) {
        taken->second--;  // taken before: left out
        continue;
      }
    }
    auto [at, first] = seen.try_emplace({h.time, h.ident}, 0);
    if (first && h.time == p.time) at->second = takenOfIdent(p, h.ident);
    fresh.push_back(h);
    keyed.push_back(historyRecord(station, table, h, at->second++));
  }
  // Time order, records of one second in the download's order (the cut goes by time).
  std::vector<std::size_t> order(fresh.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return fresh[a].time < fresh[b].time; });
  NewRecords out;
  for (std::size_t i : order) {
    out.history.push_back(fresh[i]);
    out.outbox.push_back(std::move(keyed[i]));
  }
  return out;
}

HistoryPosition positionAfter(const HistoryPosition& p, const std::vector<HistoryRecord>& fresh,
                              std::size_t n) {
  n = std::min(n, fresh.size());
  if (n == 0) return p;
  const std::uint32_t last = fresh[n - 1].time;
  if (last < p.time) return p;
  HistoryPosition after;
  after.time = last;
  if (last == p.time) after.taken = p.taken;
  for (std::size_t i = 0; i < n; ++i)
    if (fresh[i].time == last) after.taken[{fresh[i].ident, fresh[i].value}]++;
  return after;
}

}  // namespace edge
