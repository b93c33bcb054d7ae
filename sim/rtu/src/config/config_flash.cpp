// Configuration section of the flash: [flash STATION].
#include "rtu_sim/config_file.h"
#include "rtu_sim/flash_state.h"

namespace rtusim {
namespace {

// Sets how a station's simulated flash behaves: how long a sector erase takes, and which codes and
// blocks it refuses. parseFlash resolves the station and passes its entries to flashEntry, which
// writes straight into the station's FlashState and leaves block refusals to refusedBlock. Entries
// apply in file order, so a repeated key overwrites the earlier value, and those before a bad
// entry stay set.
constexpr std::uint64_t kMostRefusals = 1000000;

// "refuse_block ADDRESS" (plain) or "refuse_block PAGE:ADDRESS" (paged).
bool refusedBlock(const ConfigEntry& e, FlashState* f, ConfigError* error) {
  // "refuse_block " is 13 characters, and the caller has matched them all.
  const std::string where = e.key.substr(13);
  const std::size_t colon = where.find(':');
  std::uint64_t page = 0, address, count;
  const bool paged = colon != std::string::npos;
  if ((paged && !configNumber(where.substr(0, colon), 255, &page)) ||
      !configNumber(paged ? where.substr(colon + 1) : where, 0xFFFF, &address)) {
    return configFail(e, "ADDRESS or PAGE:ADDRESS expected (address 0..0xFFFF, page 0..255)",
                      error);
  }
  if (!configNumber(e.value, kMostRefusals, &count)) {
    return configFail(e, "a number of refusals expected", error);
  }
  // Bit 24 marks a paged address, so that page 0 and a plain address get different keys. Plain
  // 0x8000 stays 0x00008000, 0:0x8000 becomes 0x01008000 and 2:0x8000 becomes 0x01028000. A page
  // of at most 255 fills bits 16..23 and cannot reach the mark.
  const std::uint32_t key = paged ? ((1u << 24) | static_cast<std::uint32_t>(page << 16 | address))
                                  : static_cast<std::uint32_t>(address);
  f->refuseAt[key] = static_cast<std::uint32_t>(count);
  return true;
}

bool flashEntry(const ConfigEntry& e, FlashState* f, ConfigError* error) {
  std::uint64_t v;
  if (e.key == "sector_erase_ms") {
    if (!configNumber(e.value, 60000, &v)) return configFail(e, "0..60000 expected", error);
    f->sectorEraseMs = static_cast<std::uint32_t>(v);
  } else if (e.key == "codes") {
    if (e.value != "accept" && e.value != "refuse") {
      return configFail(e, "accept or refuse expected", error);
    }
    f->acceptCodes = e.value == "accept";
  } else if (e.key == "refuse_next") {
    if (!configNumber(e.value, kMostRefusals, &v)) {
      return configFail(e, "a number of refusals expected", error);
    }
    f->refuseNext = static_cast<std::uint32_t>(v);
  } else if (e.key == "refuse_status") {
    // A refusal needs a status other than 0, so 0 is turned down although it fits the byte.
    if (!configNumber(e.value, 255, &v) || v == 0) return configFail(e, "1..255 expected", error);
    f->refuseStatus = static_cast<std::uint8_t>(v);
  } else if (e.key.compare(0, 13, "refuse_block ") == 0) {
    return refusedBlock(e, f, error);
  } else {
    return configFail(e, "unknown key", error);
  }
  return true;
}

bool parseFlash(const ConfigSection& section, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(section, &station, error)) return false;
  bool ok = true;
  model.withStation(station, [&](Station& st) {
    FlashState& f = st.state<FlashState>();
    for (const ConfigEntry& e : section.entries) {
      if (!flashEntry(e, &f, error)) {
        // The lambda returns nothing, so the failure leaves through ok.
        ok = false;
        return;
      }
    }
  });
  return ok;
}

}  // namespace

void registerFlashSections(ConfigRegistry& registry) {
  registry.add("flash", parseFlash,
               "  [flash STATION]    flash (functions 0x41, 0x1D, 0x23): sector erase time,\n"
               "                     refused flash codes and blocks\n");
}

}  // namespace rtusim
