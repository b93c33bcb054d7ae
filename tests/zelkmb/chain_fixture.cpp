// The bridge against the simulator through a relay that stands for the driver's channel.
#include "chain_fixture.h"

#include <cstring>
#include <mutex>

#include "channel_api_binding.h"
#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/ui.h"
#include "process_state.h"
#include "rtu_sim/config_file.h"

namespace zelkmb_test {
namespace {

// What the relay saw, shared by the static channel functions.
struct Relay {
  // Guards every field below. It is not recursive, so no helper that locks it may be called while
  // it is held.
  std::mutex mutex;
  // Borrowed from the fixture's lent_: SetUp stores it, and TearDown clears it before the channel
  // is destroyed.
  rtusim::LentChannel* lent = nullptr;
  std::vector<std::int32_t> channels;
  std::vector<std::uint32_t> purges;
  int calls = 0;
};

// One relay serves the whole program because plain function pointers cannot carry a fixture. Its
// contents outlive each test, so SetUp has to clear them.
Relay& TheRelay() {
  static Relay relay;
  return relay;
}

// Asks the bridge for the channel as the driver's functions do, and gives the lent channel's set.
AlternateCommApiSet Through(bool askChannel) {
  Relay& r = TheRelay();
  std::int32_t channel = -1;
  if (askChannel) {
    // Asked before the lock is taken, so the bridge's code never runs under the relay's mutex. The
    // channel starts at -1, which is what gets recorded if the bridge stores nothing.
    EXPECT_EQ(zelkmb::IoDevNb(2, &channel), 2);
  }
  std::lock_guard<std::mutex> lock(r.mutex);
  ++r.calls;
  if (askChannel) r.channels.push_back(channel);
  return r.lent->apiSet();
}

// Takes the lock by itself; Through has already released it by the time it returns, so using both
// in one expression does not deadlock.
ComHandle LentHandle() {
  std::lock_guard<std::mutex> lock(TheRelay().mutex);
  return TheRelay().lent->handle();
}

OrvanBool ORVAN_API RelayRead(ComHandle, void* buffer, std::uint32_t count, std::uint32_t* done,
                              OrvanOverlapped* overlapped) {
  return Through(true).pfnReadFile(LentHandle(), buffer, count, done, overlapped);
}
OrvanBool ORVAN_API RelayWrite(ComHandle, const void* bytes, std::uint32_t count,
                               std::uint32_t* done, OrvanOverlapped* overlapped) {
  return Through(true).pfnWriteFile(LentHandle(), bytes, count, done, overlapped);
}
OrvanBool ORVAN_API RelayPurge(ComHandle handle, std::uint32_t flags) {
  const AlternateCommApiSet set = Through(false);
  {
    std::lock_guard<std::mutex> lock(TheRelay().mutex);
    // Keeps the handle the caller passed, which the tests compare with the channel number; the
    // purge itself goes to the lent channel's own handle.
    TheRelay().purges.push_back(handle);
  }
  return set.pfnPurgeComm(LentHandle(), flags);
}
// Counted as a relay call but not forwarded: it reports success and leaves the status word
// untouched.
OrvanBool ORVAN_API RelayStatus(ComHandle, std::uint32_t*) {
  Through(false);
  return 1;
}

const zelkmb::ChannelFunctions kRelay = {RelayRead, RelayWrite, RelayPurge, RelayStatus};

}  // namespace

void ChainTest::SetUp() {
  plat::setTimeZone("EST5");
  plat::setClock(&clock_);
  plat::setUiSink(&ui_);
  // The RTU library as a process finds it after loading.
  orvan_test::ReloadLibrary();
  zelkmb::ResetProcessState();
  model_.setFrameLog([this](const std::string&, const char* direction, const std::uint8_t* bytes,
                            std::size_t size) {
    // Only frames marked "rx" are kept, so the RTU's answers do not appear among the requests.
    if (std::strcmp(direction, "rx") != 0) return;
    requests_.Add(Bytes(bytes, bytes + size));
  });
  lent_ = std::make_unique<rtusim::LentChannel>(model_);
  {
    Relay& r = TheRelay();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.lent = lent_.get();
    r.channels.clear();
    r.purges.clear();
    r.calls = 0;
  }
  zelkmb::SetChannelFunctions(&kRelay);
  dir_ = std::make_unique<ScratchDirectory>("chain");
  zelkmb::SetPath(dir_->path().c_str());
}

void ChainTest::TearDown() {
  // The library and the bridge let go of the channel functions first, then the relay drops its
  // pointer, and only then is the lent channel destroyed.
  OrvanSetAlternateCommAPISet(nullptr);
  zelkmb::SetChannelFunctions(nullptr);
  zelkmb::ResetProcessState();
  {
    std::lock_guard<std::mutex> lock(TheRelay().mutex);
    TheRelay().lent = nullptr;
  }
  lent_.reset();
  dir_.reset();
  // The logger captured this fixture, so it is removed before the fixture goes away.
  model_.setFrameLog(nullptr);
  plat::setUiSink(nullptr);
  plat::setClock(nullptr);
  plat::setTimeZone("UTC0");
}

// A failed ASSERT leaves only this function: the calling test is marked failed but runs on.
void ChainTest::Configure(const std::string& text) {
  std::string error;
  ASSERT_TRUE(rtusim::loadConfigText(text, model_, &error)) << error;
}

std::vector<Bytes> ChainTest::TakeRequests() {
  return requests_.Take();
}

std::vector<std::int32_t> ChainTest::ChannelsAsked() {
  // The copy is made under the lock, so the caller can examine it while the relay goes on
  // recording.
  std::lock_guard<std::mutex> lock(TheRelay().mutex);
  return TheRelay().channels;
}

std::vector<std::uint32_t> ChainTest::PurgeHandles() {
  std::lock_guard<std::mutex> lock(TheRelay().mutex);
  return TheRelay().purges;
}

int ChainTest::RelayCalls() {
  std::lock_guard<std::mutex> lock(TheRelay().mutex);
  return TheRelay().calls;
}

}  // namespace zelkmb_test
