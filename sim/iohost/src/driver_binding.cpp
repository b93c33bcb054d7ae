// Loading the driver library and handing it the host: command 0 with the service entry, then
// command 16 for the driver's information block.
#include <cstring>

#include "host_parts.h"
#include "platform/last_error.h"

namespace iohost {

// Connects the host to a driver library: loadDriver finds the driver's entry function in the
// library, and attachDriver introduces the host to it and keeps the information block it returns
// in info_. The two records go through call(), so driver_ has to be set first. When the exchange
// is refused, driver_ goes back to null and loadDriver frees the module, which leaves room for
// another attempt.
bool Host::loadDriver(const std::string& library, std::string* error) {
  plat::Module m = plat::loadLibrary(library);
  if (m == nullptr) {
    *error = "cannot load the driver library '" + library + "': " + plat::loadLibraryError();
    return false;
  }
  void* entry = plat::getProcAddress(m, zelk::kDriverExportName);
  if (entry == nullptr) entry = plat::getProcAddressByOrdinal(m, zelk::kDriverExportOrdinal);
  if (entry == nullptr) {
    *error = "the library '" + library + "' has no '" + zelk::kDriverExportName + "' export";
    plat::freeLibrary(m);
    return false;
  }
  if (!attachDriver(reinterpret_cast<zelk::DriverFunction>(entry), error)) {
    plat::freeLibrary(m);
    return false;
  }
  driverModule_ = m;
  return true;
}

bool Host::attachDriver(zelk::DriverFunction driver, std::string* error) {
  if (driver_ != nullptr) {
    *error = "a driver is already attached";
    return false;
  }
  // Set before the first record because call() refuses every record while driver_ is null.
  driver_ = driver;
  std::shared_ptr<Request> services = newRequest(0, sizeof(zelk::HostServicesBlock));
  reinterpret_cast<zelk::HostServicesBlock*>(services->data())->serviceEntry = hostServiceEntry;
  call(services);
  std::shared_ptr<Request> info = newRequest(16, sizeof(zelk::DriverInfoBlock*));
  call(info);
  zelk::DriverInfoBlock* block = nullptr;
  // The driver answers with a pointer, so the data block is one pointer wide; only that pointer is
  // copied out, and the block itself stays where the driver keeps it.
  std::memcpy(&block, info->data(), sizeof block);
  if (services->record.error != 0 || info->record.error != 0 || block == nullptr) {
    *error = "the driver did not take the host services or gave no information block";
    driver_ = nullptr;
    return false;
  }
  if (block->portStateSize <= 0 ||
      block->unitRecordSize < static_cast<std::int16_t>(sizeof(zelk::UnitRecord))) {
    *error =
        "the driver's information block announces no PortState size or a unit record "
        "smaller than 19 bytes";
    driver_ = nullptr;
    return false;
  }
  info_ = block;
  return true;
}

}  // namespace iohost
