// The RTU simulator's line session as the peer of a host in-process port (built when the
// simulator library is part of the tree: ZELK_IOHOST_HAS_RTU_SIM).
#pragma once

#include <string>

#include "iohost/port.h"
#include "rtu_sim/model.h"
#include "rtu_sim/sessions.h"

namespace iohost {

class RtuSimPeer : public InProcessPeer {
 public:
  explicit RtuSimPeer(rtusim::RtuModel& model, std::string name = "iohost")
      : session_(model, std::move(name)) {}
  void feed(const std::uint8_t* bytes, std::size_t size) override;
  std::vector<std::uint8_t> collect(std::size_t max) override;
  bool nextDue(std::uint32_t* dueTick) override;
  void purge() override;
  rtusim::RtuLineSession& session() { return session_; }

 private:
  rtusim::RtuLineSession session_;
};

}  // namespace iohost
