// The main function of every GoogleTest program of the project. On x64 it first puts every
// later allocation above 4 GiB (jnihost::keepAllocationsAbove4GiB), then runs the tests on a
// new thread, whose stack is above 4 GiB too: the main thread's stack was made below it before
// the program started, and the dialogs' context records live on the stack of the thread that
// shows them. On x86 the tests run on the main thread.
#include <windows.h>

#include <gtest/gtest.h>

#include "jnihost.h"

namespace {

DWORD WINAPI runTests(void* result) {
    *static_cast<int*>(result) = RUN_ALL_TESTS();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    jnihost::keepAllocationsAbove4GiB();
    int result = 1;
    if (sizeof(void*) == 4) {
        runTests(&result);
        return result;
    }
    // As large a stack as the main thread's would be.
    HANDLE thread =
        CreateThread(nullptr, 8u << 20, runTests, &result, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        return 1;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return result;
}
