// On x64, everything a test makes lives above 4 GiB: before the first Vm, every free region
// of address space below 4 GiB is reserved, and the room the heaps already have there is
// taken. Under Wine most allocations would otherwise come from below 4 GiB, where a pointer
// cut to 32 bits (a context kept in a DWORD, a stream in an int) still works; above it, such a
// fault fails. Done once per process; nothing of it is ever released.
#include <windows.h>

#include <cstdint>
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
    int result;
};

DWORD WINAPI runMain(void* parameter) {
    auto* call = static_cast<MainCall*>(parameter);
    call->result = call->body(call->argc, call->argv);
    return 0;
}

}  // namespace

int runAbove4GiB(int (*body)(int, char**), int argc, char** argv) {
    keepAllocationsAbove4GiB();
    MainCall call{body, argc, argv, 1};
    if (sizeof(void*) == 4) {
        runMain(&call);
        return call.result;
    }
    // As large a stack as the main thread's would be.
    HANDLE thread =
        CreateThread(nullptr, 8u << 20, runMain, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        return 1;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return call.result;
}

}  // namespace jnihost
