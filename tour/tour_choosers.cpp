// The choosers: a tour cannot wait for a person, so a helper thread plays the user. It
// waits for each dialog's handle in "hwnd", says where the dialog stands, and after a
// moment answers it.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "tour.h"

namespace {

namespace exports = tessel::exports;

// Returns null until the chooser has stored a handle in "hwnd" and that window is visible, so the
// helper only acts once the dialog is on screen. Only the low 32 bits of the long field become the
// handle, on x86 and x64 alike.
HWND shownDialog(jnihost::Vm& vm, jobject chooser) {
    auto* dialog =
        reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(vm.longField(chooser, "hwnd"))));
    return dialog != nullptr && IsWindowVisible(dialog) ? dialog : nullptr;
}

// Callback for EnumThreadWindows: it posts Cancel to each window of class "#32770" and returns
// TRUE so that enumeration goes on to every window of the thread.
BOOL CALLBACK cancelDialog(HWND window, LPARAM) {
    char name[16] = {};
    // GetClassNameA truncates a longer class name to fit the 16 bytes, and a truncated name cannot
    // compare equal to "#32770".
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "#32770") == 0) {
        PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    }
    return TRUE;
}

// Runs the dialog on this thread and `answer` on a helper once the dialog is shown; a
// dialog that never reports its handle is cancelled, so the tour always goes on.
template <class Show>
auto withHelper(jnihost::Vm& vm, jobject chooser, Show show, std::function<void(HWND)> answer) {
    // This is taken before the helper starts because the dialog runs on this thread, and the
    // helper's fallback enumerates this thread's windows by its id.
    const DWORD dialogThread = GetCurrentThreadId();
    std::atomic<bool> returned{false};
    std::thread helper([&] {
        // The helper polls every 50 ms for at most 15000 ms, which is 300 polls. It stops early
        // once show() has returned.
        for (int waited = 0; waited < 15000 && !returned; waited += 50) {
            if (HWND dialog = shownDialog(vm, chooser)) {
                RECT frame{};
                GetWindowRect(dialog, &frame);
                std::printf("  the dialog is shown at (%ld, %ld), %ld x %ld\n", frame.left, frame.top,
                            frame.right - frame.left, frame.bottom - frame.top);
                // The helper waits 700 ms so a watcher sees the dialog before it is answered.
                Sleep(700);
                answer(dialog);
                break;
            }
            Sleep(50);
        }
        // After the answer, or after the 15 s timeout, the helper keeps posting Cancel every 200
        // ms until show() returns. This ends a dialog that never reported its handle, or one the
        // answer left open.
        while (!returned) {
            EnumThreadWindows(dialogThread, cancelDialog, 0);
            Sleep(200);
        }
    });
    // show() blocks in the modal dialog on this thread, while the helper's posted messages close
    // it.
    auto result = show();
    // This must be set before join: the helper's second loop exits only on `returned`, so join
    // would otherwise wait forever.
    returned = true;
    helper.join();
    return result;
}

}  // namespace

void tourChoosers(jnihost::Vm& vm, jnihost::Library& lib) {
    std::printf("\nHackWindowsDirectoryChooser, HackWindowsFileChooser\n");
    CoInitialize(nullptr);  // the folder browser needs COM on its thread

    jobject folders = vm.newInstance(jnihost::kDirectoryChooserClass);
    vm.setLongField(folders, "centerx", 640);
    vm.setLongField(folders, "centery", 512);
    vm.setObjectField(folders, "title", vm.newStringUtf8("Where shall the tour look?"));
    // BIF_STATUSTEXT gives the folder browser a status line, which nativeSetStatus writes to
    // later.
    vm.setLongField(folders, "browseFlags", BIF_STATUSTEXT);
    vm.setObjectField(folders, "startpath", vm.newStringUtf8("C:\\windows"));
    // The validator accepts every path and logs each one it is asked about.
    vm.setObjectField(folders, "validator", vm.newValidator([](JNIEnv*, const std::string& path) {
        std::printf("  validateDirectory(\"%s\") -> true\n", path.c_str());
        return true;
    }));
    std::printf("  nativeBrowseForFolder() centred on (640, 512), starting in C:\\windows\n");
    jstring folder = withHelper(
        vm, folders,
        [&] {
            return lib.call<jstring>(exports::HackWindowsDirectoryChooser::nativeBrowseForFolder, folders);
        },
        [&](HWND dialog) {
            // nativeSetStatus is called from the helper thread while the dialog's own thread is
            // blocked inside nativeBrowseForFolder.
            lib.call<void>(exports::HackWindowsDirectoryChooser::nativeSetStatus, folders,
                           vm.newStringUtf8("The tour presses OK now"));
            std::printf("  nativeSetStatus from the helper thread; the helper presses OK\n");
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
    // The temporary string lives to the end of the full expression, so its c_str() stays valid for
    // printf.
    std::printf("  -> %s\n", folder ? ("\"" + vm.stringUtf8(folder) + "\"").c_str() : "null");

    jobject files = vm.newInstance(jnihost::kFileChooserClass);
    vm.setLongField(files, "centerx", 400);
    vm.setLongField(files, "centery", 300);
    // The filters alternate description and pattern, giving two pairs.
    jobjectArray filters = vm.newStringArray({vm.newStringUtf8("Text files"), vm.newStringUtf8("*.txt"),
                                              vm.newStringUtf8("All files"), vm.newStringUtf8("*.*")});
    std::printf(
        "  nativeBrowseForFile(Text files / All files, title \"Open for the tour\") centred on (400, 300)\n");
    jobject chosen = withHelper(
        vm, files,
        [&] {
            return lib.call<jobject>(exports::HackWindowsFileChooser::nativeBrowseForFile, files, filters,
                                     jint{1}, vm.newStringUtf8("C:\\windows"),
                                     vm.newStringUtf8("Open for the tour"), jboolean{JNI_TRUE});
        },
        [&](HWND dialog) {
            // The handle is passed as the chooser's raw "hwnd" long field, read again on the
            // helper thread.
            lib.call<void>(exports::HackWindowsFileChooser::nativeActivateWindow, jclass{},
                           vm.longField(files, "hwnd"));
            std::printf("  nativeActivateWindow(hwnd) from the helper thread; the helper presses Cancel\n");
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
    std::printf("  -> %s\n", chosen ? "an array" : "null (cancelled)");
    // This balances the CoInitialize at the start once both dialogs have returned.
    CoUninitialize();
}
