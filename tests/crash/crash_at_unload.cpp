// A DLL that crashes while the process ends: its DLL_PROCESS_DETACH writes through a null
// pointer, as a library's clean-up at the application's exit could. crash_probe loads it for
// its `unload` mode.
#include <windows.h>

namespace {

// Read at run time and written as a volatile access, so that the compiler keeps the write.
volatile int* volatile nowhere = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        *nowhere = 1;
    }
    return TRUE;
}
