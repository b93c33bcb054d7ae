// Configuration sections of variables, string variables and memory banks.
#include "rtu_sim/config_file.h"
#include "rtu_sim/zelk_variables.h"

// Their keys:
//   [variables STATION]  bit|word|dword ADDRESS = V ...;  type CODE INDEX = V ...;
//                        string ADDRESS = TEXT
//   [memory STATION]     bank BANK ADDRESS = HEX BYTES

namespace rtusim {
namespace {

// Values of consecutive elements of one kind from an absolute address.
bool putValues(Station& st, int kind, std::uint32_t address, const ConfigEntry& e,
               ConfigError* error) {
  const std::vector<std::string> words = configWords(e.value);
  if (words.empty()) return configFail(e, "give at least one value", error);
  // Kind 0 is a bit, 1 a word and 2 a double word; only the last takes two addresses per value.
  const std::uint32_t width = kind == 2 ? 2 : 1;
  // Checked for the whole list before anything is stored, so the loop below needs no bounds test.
  // A double word at 0xFFFF is refused because its second half would lie past the end.
  if (address + words.size() * width > kSpaceSize) {
    return configFail(e, "the values run past address 0xFFFF", error);
  }
  const std::uint64_t max = kind == 0 ? 1 : kind == 1 ? 0xFFFF : 0xFFFFFFFF;
  for (const std::string& w : words) {
    std::uint64_t v;
    if (!configNumber(w, max, &v)) {
      return configFail(e, "'" + w + "' is not a value of 0.." + std::to_string(max), error);
    }
    if (kind == 0) {
      st.bits[address++] = static_cast<std::uint8_t>(v);
    } else if (kind == 1) {
      st.registers[address++] = static_cast<std::uint16_t>(v);
    } else {
      // The high word goes to the lower address: 0x12345678 at address 100 puts 0x1234 in register
      // 100 and 0x5678 in register 101.
      st.registers[address++] = static_cast<std::uint16_t>(v >> 16);
      st.registers[address++] = static_cast<std::uint16_t>(v & 0xFFFF);
    }
  }
  return true;
}

// Parses an address of 16 bits but hands it out as 32, so callers can add a length to it without
// wrapping at 0xFFFF.
bool address16(const std::string& text, std::uint32_t* out) {
  std::uint64_t v;
  if (!configNumber(text, 0xFFFF, &v)) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// Handles both forms of key. The direct form gives the address itself; the type form looks up a
// variable type and works out the address from its base. Both end in putValues, except strings,
// which have a store of their own.
bool variableEntry(Station& st, const ConfigEntry& e, ConfigError* error) {
  const std::vector<std::string> key = configWords(e.key);
  const std::string& what = key[0];
  std::uint32_t address = 0;
  if ((what == "bit" || what == "word" || what == "dword" || what == "string") && key.size() == 2) {
    if (!address16(key[1], &address)) return configFail(e, "the address is 0..0xFFFF", error);
    if (what == "string") {
      std::string text;
      if (!configText(e.value, &text)) return configFail(e, "bad text", error);
      // Measured after decoding, so an escape counts as the one byte it produces.
      if (text.size() > kMaxAnswerData) {
        return configFail(e, "a string answer holds at most 251 bytes", error);
      }
      st.state<StringVariables>().texts[static_cast<std::uint16_t>(address)] = text;
      return true;
    }
    return putValues(st, what == "bit" ? 0 : what == "word" ? 1 : 2, address, e, error);
  }
  if (what == "type" && key.size() == 3) {
    std::uint64_t code, index;
    const SimVariableType* type = nullptr;
    // type stays null both when the code is no number and when the lookup does not find it, so one
    // message covers the two cases.
    if (configNumber(key[1], 1000, &code)) type = findSimVariableType(static_cast<int>(code));
    if (type == nullptr) return configFail(e, "unknown variable type '" + key[1] + "'", error);
    if (!configNumber(key[2], static_cast<std::uint64_t>(type->elements) - 1, &index)) {
      return configFail(e, "the index is 0.." + std::to_string(type->elements - 1), error);
    }
    const std::uint32_t width = type->kind == 2 ? 2 : 1;
    // Keeps the list inside the type, which putValues cannot do as it only knows the end of the
    // address space. With 10 elements and index 8, two values fit and a third is refused.
    if (configWords(e.value).size() > type->elements - index) {
      return configFail(e, "more values than elements of the type", error);
    }
    // The index counts elements, not addresses, so it is scaled by the width: element 3 of a
    // double-word type starts at base + 6.
    return putValues(st, type->kind, type->base + static_cast<std::uint32_t>(index) * width, e,
                     error);
  }
  return configFail(e, "expected bit|word|dword|string ADDRESS or type CODE INDEX", error);
}

bool variablesSection(const ConfigSection& s, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(s, &station, error)) return false;
  bool ok = true;
  // Entries are written to the station in file order, so a later entry for the same address
  // replaces an earlier one.
  model.withStation(station, [&](Station& st) {
    for (const ConfigEntry& e : s.entries) {
      // The return only leaves the lambda; ok carries the result out to the caller.
      if (!(ok = variableEntry(st, e, error))) return;
    }
  });
  return ok;
}

bool memoryEntry(Station& st, const ConfigEntry& e, ConfigError* error) {
  const std::vector<std::string> key = configWords(e.key);
  std::uint64_t bank;
  std::uint32_t address;
  // The size test comes first, which also covers the reads of key[1] and key[2] further down.
  if (key.size() != 3 || key[0] != "bank") {
    return configFail(e, "expected bank BANK ADDRESS = HEX BYTES", error);
  }
  if (!configNumber(key[1], 255, &bank)) return configFail(e, "the bank is 0..255", error);
  if (!address16(key[2], &address)) return configFail(e, "the address is 0..0xFFFF", error);
  std::vector<std::uint8_t> bytes;
  if (!configBytes(e.value, &bytes)) return configFail(e, "expected hexadecimal bytes", error);
  // address is below 0x10000, so the sum with the byte count shows an overrun instead of wrapping
  // to the start of the bank.
  if (address + bytes.size() > kSpaceSize) {
    return configFail(e, "the bytes run past address 0xFFFF", error);
  }
  // The request carries the bank plus 4.
  st.state<MemoryBanks>().put(static_cast<std::uint8_t>(bank + 4),
                              static_cast<std::uint16_t>(address), bytes);
  return true;
}

// Works as variablesSection does: the entries go to the station one by one, and the first failure
// ends the loop and becomes the result.
bool memorySection(const ConfigSection& s, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(s, &station, error)) return false;
  bool ok = true;
  model.withStation(station, [&](Station& st) {
    for (const ConfigEntry& e : s.entries) {
      if (!(ok = memoryEntry(st, e, error))) return;
    }
  });
  return ok;
}

}  // namespace

// Two section kinds share this hook. Each has its own parser and help text, and configRegistry
// calls the hook before the other ones.
void registerVariableSections(ConfigRegistry& registry) {
  registry.add("variables", variablesSection,
               "  [variables STATION]  bit|word|dword ADDRESS = V ..., type CODE INDEX = V ...,\n"
               "                       string ADDRESS = TEXT\n");
  registry.add("memory", memorySection, "  [memory STATION]     bank BANK ADDRESS = HEX BYTES\n");
}

}  // namespace rtusim
