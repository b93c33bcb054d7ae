// Windows only: hooks on the run-time WinSock loader for tests.
#pragma once

namespace orvan {
namespace ws {

// The two library names tried in order (normally "WS2_32.DLL" and "WSOCK32.DLL").
void SetWinSockLibraryNames(const char* first, const char* second);
// Back to the state after loading: no library, no failure remembered, no function resolved.
void ResetWinSockState();

}  // namespace ws
}  // namespace orvan
