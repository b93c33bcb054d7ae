// Exit statuses of the tool and the failure of a command.
#pragma once

#include <cstdint>
#include <string>

namespace orvantool {

enum ExitStatus : int {
  kExitDone = 0,
  kExitUsage = 1,          // bad command line
  kExitNoAnswer = 2,       // no answer, line or connection failure
  kExitRefused = 3,        // the RTU refused (an exception answer)
  kExitLocal = 4,          // local failure: a file, an argument the library refuses
  kExitInterrupted = 130,  // stopped by Ctrl-C (SIGINT), as a shell reports 128 + 2
};

// A failed command: the status and the message printed on the error stream.
struct Failure {
  int status;
  std::string message;
};

// How the open channel waits for an answer: what "no answer" (ORVAN_E_COMM) is told with.
struct AnswerWait {
  std::uint32_t station = 0;
  int tries = 0;  // 0: no channel open yet
  std::uint32_t timeoutMs = 0;
};
// Set by the command line once the channel is open (tries 0 forgets it).
void SetAnswerWait(const AnswerWait& wait);

// The calling thread's last error of the library.
std::uint32_t LastOrvanError();
// The status a library error code stands for.
int StatusOfError(std::uint32_t code);
// "what: Modbus exception 2 (illegal data address): <library text> [0x10000002]"; "what: no
// answer from station 1 after 6 tries (time-out 1000 ms) [0x10000000]"; for a system or socket
// error the system's words ("what: Connection refused").
Failure FailureOf(const std::string& what, std::uint32_t code);
// FailureOf(what, LastOrvanError()).
Failure LastFailure(const std::string& what);

}  // namespace orvantool
