#include "last_chance.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jnihost {
namespace {

// Written with WriteFile from a buffer on the stack: the crash may have come from inside the C
// runtime's own stream or heap code, whose locks may be held.
void say(const char* format, ...) {
    char line[600];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    DWORD written = 0;
    if (length > 0) {
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), line,
                  static_cast<DWORD>(length < int(sizeof line) ? length : sizeof line - 1), &written,
                  nullptr);
    }
}

// "module+0xoffset" of an address, or "no module" where none holds it.
void place(DWORD_PTR address, char* out, size_t size) {
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(address), &module) &&
        GetModuleFileNameA(module, path, MAX_PATH) > 0) {
        const char* name = std::strrchr(path, '\\');
        std::snprintf(out, size, "%s+0x%llx", name ? name + 1 : path,
                      static_cast<unsigned long long>(address - reinterpret_cast<DWORD_PTR>(module)));
    } else {
        std::snprintf(out, size, "no module");
    }
}

void frame(int number, DWORD_PTR address) {
    char where[MAX_PATH + 32];
    place(address, where, sizeof where);
    say("  frame %2d: 0x%p %s\n", number, reinterpret_cast<void*>(address), where);
}

constexpr int kFrames = 32;

#if defined(_WIN64)
bool inModule(DWORD_PTR address) {
    HMODULE module = nullptr;
    return GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(address), &module);
}

// The unwind tables of x64 code give every frame, leaf functions included.
void frames(const CONTEXT& at) {
    CONTEXT context = at;
    for (int n = 0; n < kFrames && context.Rip != 0; ++n) {
        frame(n, context.Rip);
        if (n > 0 && !inModule(context.Rip)) {
            // An unwind that went astray (a fault inside a prolog, a smashed stack) gives no
            // more frames worth reading.
            say("  (no further frames: the last lies in no module)\n");
            return;
        }
        DWORD64 base = 0;
        RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
        if (function == nullptr) {
            // A leaf function: its return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context, &handlerData, &establisher,
                         nullptr);
    }
}
#else
// x86 code built without frame pointers has no unwind tables: the frame-pointer chain where
// there is one, then the words on the stack that point into a module's code, as a debugger's
// stack scan shows them.
// Within the committed part of the stack that holds the faulting frame.
struct StackRange {
    DWORD_PTR low = 0;
    DWORD_PTR high = 0;
    bool holds(DWORD_PTR address) const { return address >= low && address + 2 * sizeof(DWORD_PTR) <= high; }
};

StackRange stackAround(DWORD_PTR sp) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<void*>(sp), &info, sizeof info) != sizeof info) {
        return {};
    }
    const auto low = reinterpret_cast<DWORD_PTR>(info.BaseAddress);
    return {low, low + info.RegionSize};
}

bool inCode(DWORD_PTR address) {
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) == sizeof info &&
           info.Type == MEM_IMAGE &&
           (info.Protect &
            (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

void frames(const CONTEXT& at) {
    int n = 0;
    frame(n++, at.Eip);
    const StackRange stack = stackAround(at.Esp);
    for (DWORD_PTR base = at.Ebp; n < kFrames && stack.holds(base);) {
        const auto* words = reinterpret_cast<const DWORD_PTR*>(base);
        if (!inCode(words[1])) {
            break;
        }
        frame(n++, words[1]);
        if (words[0] <= base) {
            break;
        }
        base = words[0];
    }
    if (n > 2) {
        return;
    }
    say("  return addresses found on the stack:\n");
    for (DWORD_PTR slot = at.Esp; n < kFrames && stack.holds(slot); slot += sizeof(DWORD_PTR)) {
        const DWORD_PTR word = *reinterpret_cast<const DWORD_PTR*>(slot);
        if (inCode(word)) {
            frame(n++, word);
        }
    }
}
#endif

// The evidence of a crash, then the end of the process with the exception code as its status.
void endWithEvidence(EXCEPTION_POINTERS* pointers, const char* what) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    char where[MAX_PATH + 32];
    place(reinterpret_cast<DWORD_PTR>(record.ExceptionAddress), where, sizeof where);
    say("\nlast-chance handler: %s 0x%08lx at 0x%p in %s, thread %lu\n", what, record.ExceptionCode,
        record.ExceptionAddress, where, GetCurrentThreadId());
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        say("  %s access to 0x%p\n",
            kind == 0   ? "read"
            : kind == 1 ? "write"
                        : "execute",
            reinterpret_cast<void*>(record.ExceptionInformation[1]));
    }
    frames(*pointers->ContextRecord);
    say("last-chance handler: the process ends with status 0x%08lx\n", record.ExceptionCode);
    TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
}

LONG WINAPI lastChance(EXCEPTION_POINTERS* pointers) {
    endWithEvidence(pointers, "unhandled exception");
    return EXCEPTION_EXECUTE_HANDLER;
}

// The exceptions that only a fault in the code raises, never one part of a program signalling
// another (as C++ exceptions or debug output do).
bool isFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_STACK_OVERFLOW:
        case STATUS_HEAP_CORRUPTION:
        case STATUS_STACK_BUFFER_OVERRUN:
            return true;
        default:
            return false;
    }
}

// The thread that unloads modules now (0: none). A module's DLL_PROCESS_DETACH runs on it.
volatile DWORD unloadingThread = 0;

// Seen before any handler: a fault on the unloading thread. The loader calls a module's
// DLL_PROCESS_DETACH inside a handler of its own (Wine's does, and Windows ends a process
// quietly after such a fault at exit), so without this a crash in a library's clean-up would
// leave the run's status that of a clean exit.
LONG WINAPI faultWhileUnloading(EXCEPTION_POINTERS* pointers) {
    if (unloadingThread != 0 && GetCurrentThreadId() == unloadingThread &&
        isFault(pointers->ExceptionRecord->ExceptionCode)) {
        endWithEvidence(pointers, "exception while unloading");
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Run by exit() after main, before ExitProcess detaches the modules.
void watchTheExit() {
    unloadingThread = GetCurrentThreadId();
}

}  // namespace

void installLastChanceHandler() {
    SetUnhandledExceptionFilter(lastChance);
    AddVectoredExceptionHandler(1, faultWhileUnloading);
    std::atexit(watchTheExit);
}

UnloadWatch::UnloadWatch() : before(unloadingThread) {
    unloadingThread = GetCurrentThreadId();
}

UnloadWatch::~UnloadWatch() {
    unloadingThread = before;  // a library freed while the process ends leaves the exit watched
}

}  // namespace jnihost
