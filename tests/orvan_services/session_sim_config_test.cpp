// The simulator's configuration sections for log-on, loader, program, line and lists: what they
// refuse, with the line of the fault, and that a refused section changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "rtu_sim/config_file.h"
#include "rtu_sim/loader_state.h"
#include "rtu_sim/logon_state.h"
#include "rtu_sim/options.h"

namespace services_test {
namespace {

// One faulty configuration text and the part of the message that it must produce.
struct Refused {
  const char* text;
  const char* error;
};

TEST(SessionSimConfig, RefusesWhatAnRtuCannotBe) {
  const Refused cases[] = {
      {"[logon 1]\ndevice_type = 3\n", "line 2: device_type: one of 0, 1, 2, 256, 257, 512"},
      {"[logon 1]\nlayout = new\n", "line 2: layout:"},
      {"[logon 1]\n\nbogus = 1\n", "line 3: bogus: unknown key"},
      {"[logon 1]\npassword = NINECHARS\n", "line 2: password:"},
      {"[logon 1]\ndate = 2024-13-01 00:00:00\n", "line 2: date:"},
      {"[logon 1]\nraw_info = 01 02\n", "line 2: raw_info: 6 bytes"},
      {"[logon 1]\nstatus_bits = 0x40\n", "line 2: status_bits:"},
      {"[logon 0]\nrtu_byte = 1\n", "line 1:"},
      {"[loader 1]\nstate = 7\n", "line 2: state:"},
      {"[loader 1]\nstatus = 01\n", "line 2: status: 7 bytes"},
      {"[loader 1]\nos = maybe\n", "line 2: os:"},
      {"[program 1]\nprogram_line = 19200 mark\n", "line 2: program_line:"},
      {"[program 1]\nprogram_station = 0\n", "line 2: program_station:"},
      {"[program 1]\nstart = later\n", "line 2: start:"},
      {"[line 3]\nbaud = 9600\n", "line 1: [line] takes no station"},
      {"[line]\nparity = mark\n", "line 2: parity:"},
      {"[list 1]\nitem_length = 4\n", "line 1: a list needs \"number = N\""},
      {"[list 1]\nnumber = 1\nitem_length = 0\n", "line 3: item_length:"},
      {"[list 1]\nnumber = 1\npage 200 = 00\n", "line 3: page 200:"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh model for each case, so that nothing an earlier text set can affect the next.
    rtusim::RtuModel model;
    std::string error;
    EXPECT_FALSE(rtusim::loadConfigText(c.text, model, &error));
    // A substring match: the table gives the line and key, and often leaves out the rest of the
    // wording.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(SessionSimConfig, RefusedSectionChangesNothing) {
  rtusim::RtuModel model;
  std::string error;
  ASSERT_TRUE(rtusim::loadConfigText("[logon 2]\ndevice_type = 2\n", model, &error)) << error;
  // The first key is valid by itself and the second is not. The type stays 2 instead of becoming
  // 257, so a section's values must take effect together, after its last key has been accepted.
  EXPECT_FALSE(
      rtusim::loadConfigText("[logon 2]\ndevice_type = 257\nlayout = wrong\n", model, &error));
  std::uint16_t type = 0;
  model.withStation(2,
                    [&](rtusim::Station& st) { type = st.state<rtusim::LogonState>().deviceType; });
  EXPECT_EQ(type, 2);
}

TEST(SessionSimConfig, SectionsSetTheRtu) {
  rtusim::RtuModel model;
  std::string error;
  ASSERT_TRUE(
      rtusim::loadConfigText("[line]\nbaud = 19200\nparity = even\n"
                             "[loader 4]\nos = stopped\nstate = 5\n"
                             "[program 4]\nrunning = yes\nprogram_station = 6\n",
                             model, &error))
      << error;
  // Parity even is the number 2 here and none is 0. A line is accepted when both baud rate and
  // parity match, so 19200 without parity is refused.
  EXPECT_EQ(model.requiredLine(), (std::pair<std::uint32_t, int>{19200, 2}));
  EXPECT_TRUE(model.lineAccepted(19200, 2));
  EXPECT_FALSE(model.lineAccepted(19200, 0));
  model.withStation(4, [&](rtusim::Station& st) {
    EXPECT_FALSE(st.state<rtusim::LoaderState>().osRunning);
    // The key state = 5 is not stored as given: the state byte reads 0x10.
    EXPECT_EQ(st.state<rtusim::LoaderState>().stateByte, 0x10);
  });
  // The section names station 4, but program_station = 6 moves the running bit, so it is set at
  // station 6.
  model.withStation(
      6, [&](rtusim::Station& st) { EXPECT_EQ(st.bits[rtusim::kProgramRunningCoil], 1); });
}

TEST(SessionSimConfig, HelpNamesTheSections) {
  const std::string help = rtusim::configUsage();
  for (const char* kind :
       {"[logon STATION]", "[loader STATION]", "[program STATION]", "[line]", "[list STATION]"}) {
    // Looks for each section header as it is written in the help, so a renamed section must be
    // changed here too.
    EXPECT_NE(help.find(kind), std::string::npos) << kind;
  }
}

}  // namespace
}  // namespace services_test
