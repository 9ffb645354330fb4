// The engine of the test kit's run-tests.cmd: runs every test program beside it (or those named
// on the command line) one after another, each with GoogleTest's XML written into results\, and
// prints one line per program, the failed and skipped tests by name, a check that the run left
// nothing behind in the registry, C:\ and the temp folder, then the totals and the system they
// ran on. Exits 1 when anything failed.
//
// It runs on the user's Windows, so it reads the results itself instead of relying on a shell:
// cmd can't count XML, and PowerShell may be missing or locked down.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "last_chance.h"
#include "kit_results.h"
#include "session_rights.h"
#include "temp_folder.h"
#include "where_tests_run.h"

namespace {

using kit::count;
using kit::TestCase;

// A program that has not ended by then is stopped and counted as failed: a dialog nobody
// closes must not hold the run for ever.
constexpr DWORD kProgramTimeoutMs = 300 * 1000;

struct ProgramRun {
    std::string name;
    std::vector<TestCase> tests;
    std::string problem;   // a failure of the program itself: a crash, a time-out, no results
    std::string evidence;  // with a crash, what the program's last-chance handler wrote
    double seconds = 0;
};

std::string narrow(const std::wstring& w) {
    return testkit::utf8(w);
}

std::string readText(const std::wstring& path) {
    const std::vector<unsigned char> bytes = testkit::readAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// ---- Running one program

std::wstring folderOfThisProgram() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::string describeExit(DWORD code) {
    char text[64];
    snprintf(text, sizeof text, code >= 0xC0000000u ? "exception 0x%08lX" : "exit code %lu",
             static_cast<unsigned long>(code));
    return text;
}

// The crash report that the program's last-chance handler wrote at the end of its log (its
// first lines: the exception, where, and the frames), or nothing.
std::string crashEvidence(const std::string& log) {
    const size_t from = log.find("last-chance handler: ");
    if (from == std::string::npos) {
        return {};
    }
    constexpr int kLines = 40;
    size_t end = from;
    for (int n = 0; n < kLines && end != std::string::npos; ++n) {
        end = log.find('\n', end + 1);
    }
    return log.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
}

ProgramRun runProgram(const std::wstring& folder, const std::wstring& name) {
    ProgramRun run;
    run.name = narrow(name);
    const std::wstring xml = folder + L"\\results\\" + name + L".xml";
    const std::wstring log = folder + L"\\results\\" + name + L".log";
    DeleteFileW(xml.c_str());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        run.problem = "could not be started: its log can't be made (error " + std::to_string(error) + ")";
        return run;
    }
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring command =
        L"\"" + folder + L"\\" + name + L".exe\" \"--gtest_output=xml:" + xml + L"\" --gtest_color=no";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION child{};
    const ULONGLONG start = GetTickCount64();
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &child);
    const DWORD startError = GetLastError();
    CloseHandle(output);
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (!started) {
        run.problem = "could not be started (error " + std::to_string(startError) + ")";
        return run;
    }
    CloseHandle(child.hThread);
    if (WaitForSingleObject(child.hProcess, kProgramTimeoutMs) == WAIT_TIMEOUT) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, 10000);
        run.problem = "did not end within " + std::to_string(kProgramTimeoutMs / 1000) + " s and was stopped";
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hProcess);
    run.seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;

    run.tests = kit::parseResults(readText(xml));
    if (run.problem.empty() && run.tests.empty()) {
        run.problem = "wrote no results (" + describeExit(exitCode) + ")";
    } else if (run.problem.empty() && exitCode != 0 && count(run.tests, "failed") == 0) {
        // GoogleTest exits 1 after a failed test; anything else is the program's own death.
        run.problem = "ended with " + describeExit(exitCode) + " after its tests";
    }
    if (!run.problem.empty()) {
        run.evidence = crashEvidence(readText(log));
    }
    return run;
}

// ---- What a run may leave behind: the names right under HKCU\Software, HKLM\Software (both
// views), C:\ and the temp folder. Every key, folder and file the tests make lies there.

void addSubKeys(std::set<std::string>& names, HKEY root, const char* rootName, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, L"Software", 0, KEY_ENUMERATE_SUB_KEYS | view, &key) != ERROR_SUCCESS) {
        return;
    }
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.insert(std::string(rootName) + "\\Software\\" + narrow(std::wstring(name, length)));
    }
    RegCloseKey(key);
}

void addEntries(std::set<std::string>& names, const std::wstring& folder, const char* shownAs) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") {
            names.insert(std::string(shownAs) + "\\" + narrow(name));
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::wstring tempFolder() {
    wchar_t path[MAX_PATH + 1];
    std::wstring folder(path, GetTempPathW(MAX_PATH + 1, path));
    while (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    return folder;
}

std::set<std::string> traces() {
    std::set<std::string> names;
    addSubKeys(names, HKEY_CURRENT_USER, "HKCU", 0);
    addSubKeys(names, HKEY_LOCAL_MACHINE, "HKLM", KEY_WOW64_32KEY);
    addSubKeys(names, HKEY_LOCAL_MACHINE, "HKLM(64-bit view)", KEY_WOW64_64KEY);
    addEntries(names, L"C:", "C:");
    addEntries(names, tempFolder(), "%TEMP%");
    return names;
}

// The check as one more test, in results\leftovers.xml like the programs' own.
ProgramRun compareTraces(const std::set<std::string>& before, const std::set<std::string>& after,
                         const std::wstring& folder) {
    const kit::Leftovers found = kit::leftovers(before, after);
    if (!found.others.empty()) {
        std::string others;
        for (const std::string& trace : found.others) {
            others += "\n            " + trace;
        }
        printf(
            "    new in the temp folder during the run, not named as the tests name theirs "
            "(another program's?):%s\n",
            others.c_str());
    }
    const std::string xml = kit::leftoversXml(found);
    testkit::writeAll(folder + L"\\results\\leftovers.xml",
                      std::vector<unsigned char>(xml.begin(), xml.end()));
    ProgramRun run;
    run.name = "leftovers";
    run.tests = kit::parseResults(xml);
    return run;
}

// ---- The system the run happened on

// A function of a system DLL that older Windows versions (or Wine) may lack; null then.
template <class Fn>
Fn systemFunction(const char* dll, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(dll), name)));
}

std::string windowsVersion() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // GetVersionEx answers by the program's manifest; ntdll tells the truth.
    const auto rtlGetVersion = systemFunction<RtlGetVersionFn>("ntdll.dll", "RtlGetVersion");
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) {
        return "Windows (version unknown)";
    }
    DWORD revision = 0, size = sizeof revision;
    wchar_t release[64] = L"";
    DWORD releaseSize = sizeof release;
    const wchar_t* current = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    RegGetValueW(HKEY_LOCAL_MACHINE, current, L"UBR", RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr,
                 &revision, &size);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, current, L"DisplayVersion", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, release, &releaseSize) != ERROR_SUCCESS) {
        releaseSize = sizeof release;
        RegGetValueW(HKEY_LOCAL_MACHINE, current, L"ReleaseId", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, release, &releaseSize);
    }
    const bool eleven = info.dwMajorVersion == 10 && info.dwBuildNumber >= 22000;
    std::string text = std::string(eleven ? "Windows 11 " : "Windows ") +
                       std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                       std::to_string(info.dwBuildNumber) + "." + std::to_string(revision);
    if (release[0] != L'\0') {
        text += " (" + narrow(release) + ")";
    }
    if (testkit::underWine()) {
        using WineVersionFn = const char*(CDECL*)();
        const auto wineVersion = systemFunction<WineVersionFn>("ntdll.dll", "wine_get_version");
        text += std::string(" under Wine ") + wineVersion();
    }
    return text;
}

std::string systemArchitecture() {
    using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    const auto isWow64Process2 = systemFunction<IsWow64Process2Fn>("kernel32.dll", "IsWow64Process2");
    USHORT process = 0, native = 0;
    if (isWow64Process2 != nullptr && isWow64Process2(GetCurrentProcess(), &process, &native)) {
        return native == IMAGE_FILE_MACHINE_AMD64   ? "x64"
               : native == IMAGE_FILE_MACHINE_I386  ? "x86"
               : native == IMAGE_FILE_MACHINE_ARM64 ? "ARM64"
                                                    : "machine " + std::to_string(native);
    }
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? "x64"
           : info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? "x86"
                                                                         : "another architecture";
}

std::string systemDescription() {
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = L"";
    GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
    const std::string desktop = testkit::whyNoInteractiveDesktop();
    return windowsVersion() + ", " + (sizeof(void*) == 8 ? "x64" : "x86") + " kit on an " +
           systemArchitecture() + " system, ANSI code page " + std::to_string(GetACP()) + " (" +
           narrow(locale) + "), elevated: " + (testkit::elevated() ? "yes" : "no") +
           ", interactive desktop: " + (desktop.empty() ? "yes" : "no, " + desktop);
}

// ---- The run

// The programs to run: the names given (with or without .exe), else every program beside this
// one, in name order.
std::vector<std::wstring> programsToRun(const std::wstring& folder, int argc, wchar_t** argv) {
    std::vector<std::wstring> names;
    for (int i = 1; i < argc; ++i) {
        std::wstring name = argv[i];
        if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) {
            name.resize(name.size() - 4);
        }
        names.push_back(name);
    }
    if (!names.empty()) {
        return names;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*.exe").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            name.resize(name.size() - 4);
            if (_wcsicmp(name.c_str(), L"kit_runner") != 0) {
                names.push_back(name);
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void report(const ProgramRun& run) {
    const int failed = count(run.tests, "failed") + (run.problem.empty() ? 0 : 1);
    printf("  %-22s %4d passed %4d failed %4d skipped %7.1f s%s\n", run.name.c_str(),
           count(run.tests, "passed"), failed, count(run.tests, "skipped"), run.seconds,
           failed > 0 ? "   FAILED" : "");
    if (!run.problem.empty()) {
        printf("      FAILED  %s: %s (see results\\%s.log)\n", run.name.c_str(), run.problem.c_str(),
               run.name.c_str());
        std::istringstream lines(run.evidence);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            printf("        %s\n", line.c_str());
        }
    }
    for (const TestCase& test : run.tests) {
        if (test.outcome == "failed") {
            printf("      FAILED  %s%s\n", test.name.c_str(), test.message.c_str());
        } else if (test.outcome == "skipped") {
            printf("      skipped %s: %s\n", test.name.c_str(), test.message.c_str());
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    jnihost::installLastChanceHandler();
    // A crashing test program ends at once and is reported, instead of waiting on an error
    // dialog; the children inherit this.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring folder = folderOfThisProgram();
    const std::wstring results = folder + L"\\results";
    testkit::removeTree(results);  // a result of an earlier run must not pass for this one's
    if (!CreateDirectoryW(results.c_str(), nullptr)) {
        // Said once, rather than a "could not be started" for every program.
        const DWORD error = GetLastError();
        printf(
            "The results folder can't be made afresh (error %lu): %s\n"
            "Close what holds an earlier run's results, or unzip the kit into a folder you may write to.\n",
            error, narrow(results).c_str());
        return 1;
    }

    const std::vector<std::wstring> programs = programsToRun(folder, argc, argv);
    printf("Running %u test programs; their dialogs show on screen: please leave them alone.\n",
           static_cast<unsigned>(programs.size()));
    const std::set<std::string> before = traces();
    std::vector<ProgramRun> runs;
    for (const std::wstring& name : programs) {
        runs.push_back(runProgram(folder, name));
        report(runs.back());
    }
    runs.push_back(compareTraces(before, traces(), folder));
    report(runs.back());

    int passed = 0, failed = 0, skipped = 0;
    for (const ProgramRun& run : runs) {
        passed += count(run.tests, "passed");
        failed += count(run.tests, "failed") + (run.problem.empty() ? 0 : 1);
        skipped += count(run.tests, "skipped");
    }
    const std::string summary = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
                                std::to_string(skipped) + " skipped\n" + systemDescription() + "\n";
    printf("\n%sResults, with each program's output: the results folder (send it back whole).\n",
           summary.c_str());
    testkit::writeAll(results + L"\\summary.txt", std::vector<unsigned char>(summary.begin(), summary.end()));
    return failed == 0 ? 0 : 1;
}
