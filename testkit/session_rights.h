// What the process may do in the session it runs in, asked of Windows at run time: whether it
// runs elevated (HKEY_LOCAL_MACHINE writes need it on Windows), and whether it has the
// interactive desktop (dialogs and the pointer need it; a service session or a locked
// workstation has none). Tests that need either skip with the reason when it is missing.
#pragma once

#include <windows.h>

#include <string>

namespace testkit {

// True when the process token is elevated (an administrator's full token, or UAC off).
inline bool elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

// Empty when the process can show windows to a user and move the pointer; otherwise why not.
inline std::string whyNoInteractiveDesktop() {
    USEROBJECTFLAGS flags{};
    DWORD size = 0;
    if (GetUserObjectInformationA(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &size) &&
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        return "the window station is not interactive (a service session?)";
    }
    // Fails while the workstation is locked or the secure desktop shows.
    HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (input == nullptr) {
        return "the input desktop can't be opened (error " + std::to_string(GetLastError()) +
               "): the workstation is locked or another desktop has the input";
    }
    CloseDesktop(input);
    return {};
}

}  // namespace testkit
