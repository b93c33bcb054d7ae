// Serial devices through the platform seam: non-waiting and briefly waiting reads shaped like
// the Win32 read time-outs.
#include "serial_device.h"

#include "platform/last_error.h"
#include "platform/serial.h"

namespace iohost {
namespace {

// Opens a serial line, configures it and moves bytes through it with the platform's calls. The
// open hands over a device only after the line has taken the settings, and the destructor closes
// the handle. Reads set the device's time-outs again only when the wait differs from the last one
// set, so polling with one wait does not repeat that call.
constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

// Narrows the platform's error number to the signed 16-bit port code. 0 and numbers above 32767
// become kNotFound, so a failed open gives no 0 and no wrapped negative code.
std::int16_t openCode() {
  std::uint32_t e = plat::getLastError();
  if (e == 0 || e > 0x7FFF) return portcode::kNotFound;
  return static_cast<std::int16_t>(e);
}

}  // namespace

std::unique_ptr<SerialDevice> SerialDevice::open(const std::string& path,
                                                 const SerialSettings& settings,
                                                 std::int16_t* code) {
  plat::Handle h = plat::openSerial(path.c_str());
  if (h == plat::kInvalidHandle) {
    *code = openCode();
    return nullptr;
  }
  // From here the device owns the handle, so the failure return below closes it too.
  std::unique_ptr<SerialDevice> device(new SerialDevice(h));
  plat::Dcb dcb;
  plat::getCommState(h, &dcb);
  dcb.baudRate = settings.baud;
  dcb.byteSize = settings.dataBits;
  dcb.parity = settings.parity;
  dcb.fParity = settings.parity != plat::kNoParity;
  dcb.stopBits = settings.stopBits;
  if (!plat::setCommState(h, dcb)) {
    *code = portcode::kBadParameter;
    return nullptr;
  }
  plat::purgeComm(h, plat::kPurgeRxClear | plat::kPurgeTxClear);
  *code = portcode::kOk;
  return device;
}

SerialDevice::~SerialDevice() {
  plat::closeHandle(handle_);
}

std::uint32_t SerialDevice::write(const std::uint8_t* bytes, std::uint32_t size) {
  std::uint32_t done = 0;
  if (!plat::writeFile(handle_, bytes, size, &done, nullptr)) return done > size ? 0 : done;
  return done > size ? size : done;
}

bool SerialDevice::purge() {
  plat::purgeComm(handle_, plat::kPurgeRxAbort | plat::kPurgeRxClear | plat::kPurgeTxAbort |
                               plat::kPurgeTxClear);
  return true;
}

bool SerialDevice::read(std::vector<std::uint8_t>* out, std::uint32_t waitMs) {
  {
    std::lock_guard<std::mutex> lock(timeoutsMutex_);
    if (timeoutsFor_ != waitMs) {
      plat::CommTimeouts t;
      // Interval MAXDWORD: return at once with what is there; with the multiplier MAXDWORD too,
      // wait up to the constant for a first byte when nothing is there.
      t.readIntervalTimeout = kMaxDword;
      // With no wait both total values are 0, which Win32 needs for an immediate return; a wait of
      // 50 gives MAXDWORD here and 50 as the constant.
      t.readTotalTimeoutMultiplier = waitMs == 0 ? 0 : kMaxDword;
      t.readTotalTimeoutConstant = waitMs;
      if (!plat::setCommTimeouts(handle_, t)) return false;
      // Recorded only after success, so that the next read tries a failed setting again.
      timeoutsFor_ = waitMs;
    }
  }
  std::uint8_t buffer[256];
  std::uint32_t done = 0;
  if (!plat::readFile(handle_, buffer, sizeof buffer, &done, nullptr)) return false;
  // The count bounds the copy below, so it must not exceed the buffer.
  if (done > sizeof buffer) done = sizeof buffer;
  out->insert(out->end(), buffer, buffer + done);
  return true;
}

}  // namespace iohost
