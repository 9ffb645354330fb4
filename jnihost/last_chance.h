// The last-chance handler of every program of ours that hosts the library (test programs, the
// kit runner, the fuzz driver, the soak, the tour, the benchmarks, the crash probe).
#pragma once

namespace jnihost {

// Installs a process-wide unhandled-exception filter that writes the crash's evidence to the
// standard error stream (the exception code, the faulting address with its module and offset,
// the thread, the stack frames with module and offset) and ends the process at once with the
// exception code as its status. So a crash fails its run the same way under Wine, where the
// status could otherwise depend on which of two parties ends the process first, and on
// Windows, where Windows Error Reporting would otherwise take over.
//
// A fault while modules are unloaded is a crash too, though the loader catches it: from the
// moment exit() runs the program's exit handlers (so after a return from main or a call of
// exit(), not for ExitProcess called directly), and on a thread that holds an UnloadWatch.
void installLastChanceHandler();

// While it lives, a fault on this thread ends the process with the evidence, as an unhandled
// one does: for FreeLibrary, whose DLL_PROCESS_DETACH runs inside the loader's own handler.
struct UnloadWatch {
    UnloadWatch();
    ~UnloadWatch();
    UnloadWatch(const UnloadWatch&) = delete;
    UnloadWatch& operator=(const UnloadWatch&) = delete;

private:
    unsigned long before;  // the thread watched before, restored at the end
};

}  // namespace jnihost
