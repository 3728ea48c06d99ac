// The end of the session on Windows: WM_QUERYENDSESSION and WM_ENDSESSION
// reach our windows while the program waits (the clock delivers sent
// messages) or idles. Windows would end the process soon after anyway, and a
// transmitter left keyed keeps sending, so the key goes up and the process
// ends at once. Cannot: help after a crash or TerminateProcess (the keying
// device's watchdog covers those). Tests cannot check under Wine: a logout.
#include "platform/windows/session_end.h"

#include <windows.h>

#include "platform/common/key_guard.h"

namespace morsello::platform::windows_backend {

void end_for_session() {
  const std::intptr_t down = common::take_key_down();
  if (down != common::kNoKeyDown) {
    const char up = '0';
    DWORD written = 0;
    (void)WriteFile(reinterpret_cast<HANDLE>(down), &up, 1, &written, nullptr);
  }
  ExitProcess(0);
}

}  // namespace morsello::platform::windows_backend
