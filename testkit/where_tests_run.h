// Where the tests run: under Wine or on Windows. The one place a test asks, and only for what
// the two do differently by design, not to excuse a fault; every use is listed in docs/testing.md
// with the difference it covers. Wine's ntdll exports wine_get_version, Windows' does not.
#pragma once

#include <windows.h>

namespace testkit {

inline bool underWine() {
    static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

}  // namespace testkit
