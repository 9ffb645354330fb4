// On x64, everything a test makes lives above 4 GiB: before the first Vm, every free region
// of address space below 4 GiB is reserved, and the room the heaps already have there is
// taken. Under Wine most allocations would otherwise come from below 4 GiB, where a pointer
// cut to 32 bits (a context kept in a DWORD, a stream in an int) still works; above it, such a
// fault fails. Done once per process; nothing of it is ever released.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "jnihost.h"

namespace jnihost {

#if defined(_WIN64)
namespace {

constexpr uintptr_t k4GiB = uintptr_t{1} << 32;

// Allocates ever smaller blocks until each size comes from above 4 GiB, keeping the ones
// below: the heap's room there is then used up, and it grows above.
template <class Alloc, class Release>
void takeHeapRoomBelow4GiB(Alloc alloc, Release release) {
    for (size_t size = size_t{1} << 20; size >= 16; size /= 2) {
        for (;;) {
            void* block = alloc(size);
            if (block == nullptr) {
                break;
            }
            if (reinterpret_cast<uintptr_t>(block) >= k4GiB) {
                release(block);
                break;
            }
        }
    }
}

}  // namespace
#endif

void keepAllocationsAbove4GiB() {
#if defined(_WIN64)
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const uintptr_t granularity = system.dwAllocationGranularity;
    for (uintptr_t at = granularity; at < k4GiB;) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == 0) {
            break;
        }
        const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (region.State == MEM_FREE) {
            const uintptr_t start = (at + granularity - 1) / granularity * granularity;
            const uintptr_t stop = end < k4GiB ? end : k4GiB;
            if (stop > start) {
                VirtualAlloc(reinterpret_cast<void*>(start), stop - start, MEM_RESERVE, PAGE_NOACCESS);
            }
        }
        at = end;
    }
    HANDLE processHeap = GetProcessHeap();
    takeHeapRoomBelow4GiB([&](size_t size) { return HeapAlloc(processHeap, 0, size); },
                          [&](void* block) { HeapFree(processHeap, 0, block); });
    takeHeapRoomBelow4GiB([](size_t size) { return std::malloc(size); },
                          [](void* block) { std::free(block); });
#endif
}

namespace {

struct MainCall {
    int (*body)(int, char**);
    int argc;
    char** argv;
};

// The body's thread ends the process itself, while it still runs. Under Wine 8 on x64, a
// thread that is still on its way out when the process ends can take the whole process down
// with SIGSEGV in Wine's own thread-exit code, after every test has passed. Returning from
// here would end this thread and wake GoogleTest's watcher of it (a thread that waits for
// each thread that used GoogleTest's thread-local values and then ends too), racing the
// main thread's exit. Ended from here, the process ends while every other thread is blocked
// in a wait, as on x86, where the body runs on the main thread.
DWORD WINAPI runBodyThenExit(void* parameter) {
    const auto* call = static_cast<const MainCall*>(parameter);
    std::exit(call->body(call->argc, call->argv));
}

}  // namespace

int runAbove4GiB(int (*body)(int, char**), int argc, char** argv) {
    keepAllocationsAbove4GiB();
    if (sizeof(void*) == 4) {
        return body(argc, argv);
    }
    MainCall call{body, argc, argv};
    // As large a stack as the main thread's would be.
    HANDLE thread =
        CreateThread(nullptr, 8u << 20, runBodyThenExit, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        std::fprintf(stderr, "runAbove4GiB: CreateThread failed, error %lu\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(thread, INFINITE);  // never returns: the thread ends the process
    CloseHandle(thread);
    return 1;
}

}  // namespace jnihost
