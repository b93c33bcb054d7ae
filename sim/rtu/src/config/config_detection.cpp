// Configuration sections for detection and lists of choices: [line] and [list STATION].
#include <map>

#include "rtu_sim/config_file.h"
#include "rtu_sim/lists_state.h"

namespace rtusim {
namespace {

// Sets the line speed and parity the simulated RTUs require, and adds lists of choices to single
// stations. parseLine changes the model as a whole, while parseList builds a ChoiceList through
// listEntry and its helpers and stores it under its number in the station's ListsState. Both
// gather their result in local variables and hand it over after the last entry has passed, so a
// bad entry leaves the model as it was.
bool parseLine(const ConfigSection& section, RtuModel& model, ConfigError* error) {
  if (!section.argument.empty()) {
    *error = ConfigError{section.line, "[line] takes no station: the line is the RTUs' own"};
    return false;
  }
  // The -1 for any is a marker outside the real parities, as 0 already means none.
  static const std::map<std::string, int> kParities = {
      {"any", -1}, {"none", 0}, {"odd", 1}, {"even", 2}};
  // Starts from the values in force, so a section with just baud keeps the parity set earlier, and
  // the other way round.
  std::pair<std::uint32_t, int> line = model.requiredLine();
  for (const ConfigEntry& e : section.entries) {
    std::uint64_t v;
    if (e.key == "baud") {
      if (!configNumber(e.value, 4000000, &v)) {
        return configFail(e, "a baud rate (0: any) expected", error);
      }
      line.first = static_cast<std::uint32_t>(v);
    } else if (e.key == "parity") {
      auto parity = kParities.find(e.value);
      if (parity == kParities.end()) return configFail(e, "any, none, odd or even expected", error);
      line.second = parity->second;
    } else {
      return configFail(e, "unknown key", error);
    }
  }
  model.setRequiredLine(line.first, line.second);
  return true;
}

// Appends to the list, so items keep the order of the file, and item and items lines can be mixed
// freely.
bool itemText(const ConfigEntry& e, const std::string& word, ChoiceList* list, ConfigError* error) {
  std::string text;
  if (!configText(word, &text)) return configFail(e, "a text expected", error);
  list->items.push_back(text);
  return true;
}

// "page N = BYTES": page N (from 0) given byte for byte.
bool rawPage(const ConfigEntry& e, ChoiceList* list, ConfigError* error) {
  std::uint64_t page;
  std::vector<std::uint8_t> bytes;
  // The key was matched with its blank, "page " being 5 characters, so "page 12" leaves "12" here.
  if (!configNumber(e.key.substr(5), 127, &page)) {
    return configFail(e, "a page number 0..127 expected", error);
  }
  if (!configBytes(e.value, &bytes) || bytes.size() > 250) {
    return configFail(e, "at most 250 bytes expected", error);
  }
  // A page given twice keeps its last bytes.
  list->rawPages[static_cast<std::size_t>(page)] = bytes;
  return true;
}

// Applies one entry to the list being built. A repeated setting overwrites the earlier one, while
// items add up.
bool listEntry(const ConfigEntry& e, ChoiceList* list, bool* numbered, std::uint16_t* number,
               ConfigError* error) {
  std::uint64_t v;
  // configNumber checks just the upper limit, so the lower one is tested here: item_length = 0
  // passes the limit of 245 but fails the minimum of 1. On success v holds the number for the
  // branch that asked.
  auto numberOf = [&](std::uint64_t min, std::uint64_t max) {
    if (configNumber(e.value, max, &v) && v >= min) return true;
    return configFail(
        e, "a number " + std::to_string(min) + ".." + std::to_string(max) + " expected", error);
  };
  if (e.key == "number") {
    // List number 0 is valid, so a separate flag records that a number was given.
    if (!numberOf(0, 0xFFFF)) return false;
    *number = static_cast<std::uint16_t>(v);
    *numbered = true;
  } else if (e.key == "item_length") {
    if (!numberOf(1, 245)) return false;
    list->itemLength = static_cast<std::uint8_t>(v);
  } else if (e.key == "items_per_page") {
    if (!numberOf(0, 245)) return false;
    list->itemsPerPage = static_cast<std::uint8_t>(v);
  } else if (e.key == "first_byte") {
    if (!numberOf(0, 0xFF)) return false;
    list->firstByte = static_cast<std::uint8_t>(v);
  } else if (e.key == "version") {
    if (!numberOf(0, 0x0F)) return false;
    list->version = static_cast<std::uint8_t>(v);
  } else if (e.key == "item") {
    return itemText(e, e.value, list, error);
  } else if (e.key == "items") {
    // items makes one item of each word, whereas item takes its whole value as a single text.
    for (const std::string& word : configWords(e.value)) {
      if (!itemText(e, word, list, error)) return false;
    }
  } else if (e.key.compare(0, 5, "page ") == 0) {
    return rawPage(e, list, error);
  } else {
    return configFail(e, "unknown key", error);
  }
  return true;
}

bool parseList(const ConfigSection& section, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(section, &station, error)) return false;
  ChoiceList list;
  bool numbered = false;
  std::uint16_t number = 0;
  for (const ConfigEntry& e : section.entries) {
    if (!listEntry(e, &list, &numbered, &number, error)) return false;
  }
  if (!numbered) {
    *error = ConfigError{section.line, "a list needs \"number = N\""};
    return false;
  }
  // Stores the list whole: a later section with the same station and number replaces it and does
  // not add to it.
  model.withStation(station, [&](Station& st) { st.state<ListsState>().lists[number] = list; });
  return true;
}

}  // namespace

void registerDetectionSections(ConfigRegistry& registry) {
  registry.add("line", parseLine,
               "  [line]             the only speed and parity the RTUs answer at\n");
  registry.add("list", parseList,
               "  [list STATION]     a list of choices (function 4, page selectors 0x00FF\n"
               "                     downwards): number, item length, items, pages\n");
}

}  // namespace rtusim
