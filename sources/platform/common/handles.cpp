// The table of handles that the seam owns (see internal.h).
#include <map>
#include <mutex>

#include "internal.h"

namespace plat {
namespace detail {
namespace {

// Ids are odd and stay below the TCP handle range of the libraries (0x74F54D00 and up).
constexpr Handle kFirstId = 0x1001;
constexpr Handle kLastId = 0x70000001;

struct Table {
  std::mutex mutex;
  std::map<Handle, std::shared_ptr<HandleObject>> objects;
  Handle next = kFirstId;
};

Table& table() {
  static Table* instance = new Table;  // never destroyed: handles may be used during exit
  return *instance;
}

}  // namespace

Handle addHandle(std::shared_ptr<HandleObject> object) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (;;) {
    Handle id = t.next;
    t.next = (t.next >= kLastId) ? kFirstId : t.next + 2;
    if (t.objects.find(id) == t.objects.end()) {
      t.objects.emplace(id, std::move(object));
      return id;
    }
  }
}

std::shared_ptr<HandleObject> findHandle(Handle h) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(h);
  return it == t.objects.end() ? nullptr : it->second;
}

bool removeHandle(Handle h) {
  std::shared_ptr<HandleObject> doomed;  // destroyed outside the lock
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(h);
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

std::shared_ptr<SerialDevice> findSerialDevice(Handle h) {
  return std::dynamic_pointer_cast<SerialDevice>(findHandle(h));
}

}  // namespace detail
}  // namespace plat
