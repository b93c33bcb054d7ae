// Private helpers shared by the common, POSIX and Win32 parts of the seam (not for callers).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file_fault.h"
#include "platform/serial.h"
#include "platform/sockets.h"
#include "platform/types.h"
#include "platform/ui.h"

namespace plat {
namespace detail {

// True when the process runs on the real clock (no test clock installed).
bool realClockInForce();

// Objects behind handles that the seam itself owns: on POSIX every handle; on Windows only the
// in-process serial ports (their ids are odd, so they never collide with kernel handles, which are
// multiples of 4).
class HandleObject {
 public:
  virtual ~HandleObject() = default;
};
Handle addHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> findHandle(Handle h);
// Removes the handle; the object dies when the last user lets go of it. False when unknown.
bool removeHandle(Handle h);

// An object that waitForSingleObject() accepts (POSIX events and processes).
class Waitable : public HandleObject {
 public:
  // kWaitObject0, kWaitTimeout or kWaitFailed.
  virtual std::uint32_t wait(std::uint32_t milliseconds) = 0;
};

// A serial device behind a seam handle (a termios port on POSIX or an InProcessSerialPort).
class SerialDevice : public HandleObject {
 public:
  virtual bool getState(Dcb* dcb) = 0;
  virtual bool setState(const Dcb& dcb) = 0;
  bool getTimeouts(CommTimeouts* t);
  bool setTimeouts(const CommTimeouts& t);
  virtual bool purge(std::uint32_t flags) = 0;
  virtual bool read(void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
  virtual bool write(const void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
  virtual bool modemStatus(std::uint32_t* status) = 0;

 protected:
  CommTimeouts timeouts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeouts_;
  }

 private:
  std::mutex mutex_;
  CommTimeouts timeouts_;
};
std::shared_ptr<SerialDevice> findSerialDevice(Handle h);

// openSerial() of a name registered with registerInProcessSerialPort(): a handle backed by that
// port, or kInvalidHandle when no port has that name.
Handle openInProcessSerial(const std::string& name);

// Marks an overlapped operation that the seam completed before returning: status and count in
// the record, its event signalled.
void completeOverlapped(Overlapped* ov, std::uint32_t done);
// ReadFile / WriteFile through a seam serial device: the byte count in *done (when asked for), the
// overlapped record (when given) completed when the transfer succeeds.
bool readDevice(SerialDevice& d, void* buffer, std::uint32_t count, std::uint32_t* done,
                Overlapped* ov);
bool writeDevice(SerialDevice& d, const void* buffer, std::uint32_t count, std::uint32_t* done,
                 Overlapped* ov);

// The directory that holds the lock files of named mutexes and shared sections (POSIX).
std::string runtimeDirectory();
// The name under which a named mutex or shared section is created: the name itself, or, when the
// environment variable ZELK_IPC_NAMESPACE is set, that value and a '.' in front of it (after a
// "Global\" or "Local\" prefix). Test runs set it to keep separate runs apart.
std::string scopedName(const std::string& name);

// A name made safe for a file or shm object name, one to one: every byte other than an ASCII
// letter, digit, '-', '_' or a '.' that is not first becomes %XX (upper-case hexadecimal).
std::string safeName(const std::string& name);

// Code pages: the Unicode value of a Windows-1252 byte / a CP850 byte, and the inverse (-1 when
// the character has no byte in that code page).
char16_t cp1252ToUnicode(unsigned char b);
int unicodeToCp1252(char32_t c);
char16_t cp850ToUnicode(unsigned char b);
int unicodeToCp850(char32_t c);

// The platform's own sink: stderr on POSIX, the Win32 calls on Windows.
UiSink& platformUiSink();

// The in-process serial port registered under the name in this copy of the seam, or nullptr.
std::shared_ptr<InProcessSerialPort> findInProcessSerialPort(const std::string& name);

// The file seam's question before a write, flush, replacement or close: true (with the last error
// set) when the fault hook in force says it must fail.
bool fileFaultInjected(FileOperation operation);
// This copy's own hook only (what the program's seam table answers).
bool ownFileFault(FileOperation operation);

// Sockets: common/sockets.cpp holds the calls of sockets.h that need no OS call of their own;
// posix/ and win32/ give it the ones below.
//
// An IPv4 or IPv6 address and a port, which the OS parts turn into their own socket address.
struct SocketAddress {
  bool ipv6 = false;
  std::uint8_t address[16] = {};  // IPv4: the first four bytes, network byte order
  std::uint16_t port = 0;         // host byte order
};
// connect (retried when a signal interrupts it): 0, or -1.
int connectTo(Socket s, const SocketAddress& to);
// bind and listen, with address reuse on where the OS's meaning of it is harmless: false on
// failure, with the socket error set.
bool bindAndListen(Socket s, const SocketAddress& at, int backlog);
// The address and port of a connected socket's other end (getpeername): false when it has none.
bool peerAddress(Socket s, SocketAddress* out);
// Sets the calling thread's socket error (WSASetLastError shaped).
void setSocketLastError(std::uint32_t error);
// The first IPv4 address of a name (not nullptr), in network byte order: false when it has none.
bool lookUpIpv4(const char* name, std::uint32_t* addressNetOrder);
// The address of an IPv6 literal (text not nullptr): false for anything else.
bool ipv6FromText(const char* text, std::uint8_t address[16]);

// A function or object the main program exports, or nullptr (process_seam.cpp looks up the
// program's seam table with it).
void* mainProgramSymbol(const char* name);

}  // namespace detail
}  // namespace plat
