// Every section kind of the configuration file: one registration hook per part of the RTU.
#include "rtu_sim/config_file.h"

namespace rtusim {

const ConfigRegistry& configRegistry() {
  static const ConfigRegistry registry = [] {
    ConfigRegistry r;
    registerVariableSections(r);
    registerAlertSections(r);
    registerLogonSections(r);
    registerLoaderSections(r);
    registerDetectionSections(r);
    registerSamplingSections(r);
    registerFlashSections(r);
    registerChronologySections(r);
    return r;
  }();
  return registry;
}

}  // namespace rtusim
