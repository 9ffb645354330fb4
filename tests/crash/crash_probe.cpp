// Crashes on purpose, for the test that every crash of a program under Wine leaves its
// evidence in the log (tests/crash/check_crash_evidence):
// - `fault`: says that its tests passed, then writes through a null pointer (an unhandled
//   Windows exception, after the results, as a crash at exit would come);
// - `unload`: loads crash_at_unload.dll, says that its tests passed and returns, so that the
//   DLL's process detach crashes while the process ends;
// - `wait`: says so and waits, to be killed by a signal from outside.
#include <windows.h>

#include "last_chance.h"

#include <cstdio>
#include <cstring>

namespace {

// Read at run time and written as a volatile access, so that the compiler keeps the write.
volatile int* volatile nowhere = nullptr;

// Not inlined, so that the backtrace has a frame of this program above main.
__attribute__((noinline)) void writeThroughNull() {
    *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv) {
    jnihost::installLastChanceHandler();
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "fault") == 0) {
        std::puts("[  PASSED  ] 1 test.");
        std::fflush(stdout);
        writeThroughNull();
        return 0;
    }
    if (std::strcmp(mode, "unload") == 0) {
        if (LoadLibraryA("crash_at_unload.dll") == nullptr) {
            std::fprintf(stderr, "crash_probe: crash_at_unload.dll not loaded (error %lu)\n", GetLastError());
            return 2;
        }
        std::puts("[  PASSED  ] 1 test.");
        std::fflush(stdout);
        return 0;
    }
    if (std::strcmp(mode, "wait") == 0) {
        std::puts("waiting");
        std::fflush(stdout);
        Sleep(120000);
        return 0;
    }
    std::fprintf(stderr, "usage: crash_probe fault|unload|wait\n");
    return 2;
}
