// The registry view: both libraries read and write the keys a 32-bit process sees. 64-bit
// Windows (and Wine's 64-bit prefix) keeps HKEY_LOCAL_MACHINE\Software of 32-bit processes
// apart (WOW6432Node), so each test puts a key of its own there in both views, looked at and
// removed directly with KEY_WOW64_32KEY and KEY_WOW64_64KEY. Writing HKEY_LOCAL_MACHINE needs
// an elevated process on Windows, so those tests skip without it; the reads run with any rights.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "registry_fixture.h"
#include "session_rights.h"
#include "where_tests_run.h"

namespace {

const jint kLocalMachine = static_cast<jint>(0x80000002);
constexpr REGSAM kView32 = KEY_WOW64_32KEY;
constexpr REGSAM kView64 = KEY_WOW64_64KEY;

// A REG_SZ value of HKEY_LOCAL_MACHINE\path in one view: its text, "<no key>" or "<no value>".
std::string textIn(REGSAM view, const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return "<no key>";
    }
    char text[256] = {};
    DWORD size = sizeof text - 1;
    const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(text) : "<no value>";
}

// Creates HKEY_LOCAL_MACHINE\path (with the keys above it) in one view; null on failure.
HKEY createIn(REGSAM view, const std::string& path) {
    HKEY key = nullptr;
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                           &key, nullptr) == ERROR_SUCCESS
               ? key
               : nullptr;
}

bool writeTextIn(REGSAM view, const std::string& path, const char* name, const std::string& text) {
    HKEY key = createIn(view, path);
    if (key == nullptr) {
        return false;
    }
    const LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// Removes HKEY_LOCAL_MACHINE\path with its tree from one view.
void removeIn(REGSAM view, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
        RegDeleteTreeA(key, nullptr);
        RegCloseKey(key);
    }
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
}

class RegistryView : public RegistryTest {
protected:
    const std::string machinePath = "Software\\TesselTest-view-" + std::to_string(GetCurrentProcessId());
    jstring jmachine = str(machinePath);

    void SetUp() override {
        RegistryTest::SetUp();
        if (!testkit::elevated()) {
            GTEST_SKIP()
                << "writes HKEY_LOCAL_MACHINE, which needs an elevated process (run as administrator)";
        }
        TearDown();
    }
    void TearDown() override {
        removeIn(kView32, machinePath);
        removeIn(kView64, machinePath);
    }
};

TEST_F(RegistryView, WritesLandInTheViewOfThirtyTwoBitProcesses) {
    setValue(kLocalMachine, jmachine, str("one"), str("by the library"));
    setValues(kLocalMachine, str(machinePath + "\\bulk"), table({{str("two"), str("bulk")}}));
    EXPECT_EQ(raised(), "");
    EXPECT_EQ(textIn(kView32, machinePath, "one"), "by the library");
    EXPECT_EQ(textIn(kView32, machinePath + "\\bulk", "two"), "bulk");
    EXPECT_EQ(textIn(kView64, machinePath, "one"), "<no key>");
}

TEST_F(RegistryView, ReadsWhatAThirtyTwoBitInstallerWroteNotTheOtherView) {
    ASSERT_TRUE(writeTextIn(kView32, machinePath, "setting", "from the x86 installer"));
    ASSERT_TRUE(writeTextIn(kView64, machinePath, "setting", "64-bit view"));
    ASSERT_TRUE(writeTextIn(kView64, machinePath, "only64", "64-bit view"));
    EXPECT_EQ(describe(getValue(kLocalMachine, jmachine, str("setting"))), "s:from the x86 installer");
    EXPECT_EQ(contents(getValues(kLocalMachine, jmachine)),
              (Entries{{"setting", "s:from the x86 installer"}}));
    EXPECT_EQ(getValue(kLocalMachine, jmachine, str("only64")), nullptr);
    EXPECT_EQ(raised(), "RegQueryValueEx() call failed");

    callExport<void>(kDeleteValue, kLocalMachine, jmachine, str("setting"));
    EXPECT_EQ(raised(), "");
    EXPECT_EQ(textIn(kView32, machinePath, "setting"), "<no value>");
    EXPECT_EQ(textIn(kView64, machinePath, "setting"), "64-bit view");
}

TEST_F(RegistryView, KeyDeletesRemoveTheThirtyTwoBitKeysAndLeaveTheOtherView) {
    // The same tree in both views; "empty" is empty only in the 32-bit one.
    for (REGSAM view : {kView32, kView64}) {
        ASSERT_TRUE(writeTextIn(view, machinePath + "\\a\\b", "v", "x"));
    }
    HKEY empty = createIn(kView32, machinePath + "\\empty");
    ASSERT_NE(empty, nullptr);
    RegCloseKey(empty);
    ASSERT_TRUE(writeTextIn(kView64, machinePath + "\\empty", "kept", "64-bit view"));

    callExport<void>(kDeleteKey, kLocalMachine, str(machinePath + "\\empty"), jboolean{JNI_FALSE});
    EXPECT_EQ(raised(), "");
    EXPECT_EQ(textIn(kView32, machinePath + "\\empty", nullptr), "<no key>");
    EXPECT_EQ(textIn(kView64, machinePath + "\\empty", "kept"), "64-bit view");

    callExport<void>(kDeleteKey, kLocalMachine, jmachine, jboolean{JNI_TRUE});
    EXPECT_EQ(raised(), "");
    EXPECT_EQ(textIn(kView32, machinePath, nullptr), "<no key>");
    EXPECT_EQ(textIn(kView64, machinePath + "\\a\\b", "v"), "x");
}

// HKEY_LOCAL_MACHINE read with any rights: a machine-wide value outside the redirected
// Software branch, as Windows holds it, and the exception a refused write raises.
constexpr char kSessionEnvironment[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

using MachineWide = RegistryTest;

TEST_F(MachineWide, ReadsAValueOfTheSystemAsWindowsHoldsIt) {
    const regkit::RawValue raw = regkit::rawValue(kSessionEnvironment, "OS", HKEY_LOCAL_MACHINE);
    ASSERT_EQ(raw.result, ERROR_SUCCESS) << "HKLM\\" << kSessionEnvironment << " has no value OS";
    ASSERT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    const std::string text(raw.data.begin(), std::find(raw.data.begin(), raw.data.end(), '\0'));
    EXPECT_EQ(describe(getValue(kLocalMachine, str(kSessionEnvironment), str("OS"))), "s:" + text);
    EXPECT_EQ(raised(), "");
}

TEST_F(MachineWide, WithoutElevationAWriteIsRefusedAndRaised) {
    if (testkit::elevated()) {
        GTEST_SKIP() << "the process is elevated, so its HKEY_LOCAL_MACHINE writes succeed";
    }
    const std::string refused = "Software\\TesselTest-refused-" + std::to_string(GetCurrentProcessId());
    setValue(kLocalMachine, str(refused), str("v"), str("x"));
    EXPECT_EQ(raised(), "Unable to create/open registry key");
    EXPECT_EQ(textIn(kView32, refused, nullptr), "<no key>");
    EXPECT_EQ(textIn(kView64, refused, nullptr), "<no key>");
}

// The two libraries share their data. The x86 program writes through its library, then runs
// its x64 twin (named by TESSEL_TWIN_BIN) as a child, which reads that value through the x64
// library and writes one of its own for the parent to read back. The child's half is
// registered only in the child, so no ctest run lists it.
constexpr char kCrossViewKey[] = "TESSEL_CROSS_VIEW_KEY";

class CrossViewChild : public RegistryView {
    void TestBody() override {
        jstring shared = str(std::getenv(kCrossViewKey));
        EXPECT_EQ(describe(getValue(kLocalMachine, shared, str("x86"))), "s:by the x86 library");
        setValue(kLocalMachine, shared, str("x64"), str("by the x64 library"));
        EXPECT_EQ(raised(), "");
    }
};

const bool crossViewChildRegistered =
    std::getenv(kCrossViewKey) != nullptr &&
    (testing::RegisterTest("RegistryCrossView", "Child", nullptr, nullptr, __FILE__, __LINE__,
                           []() -> RegistryView* { return new CrossViewChild; }),
     true);

#if !defined(_WIN64)
// The test bed names the twin's folder by its Unix path, which Wine maps through its Z:
// drive; on Windows the path is a Windows one already.
std::string windowsPath(std::string path) {
    if (testkit::underWine() && !path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

TEST_F(RegistryView, TheX86AndX64LibrariesReadEachOthersValues) {
    const char* twin = std::getenv("TESSEL_TWIN_BIN");
    if (twin == nullptr) {
        GTEST_SKIP() << "needs the x64 test programs, named by TESSEL_TWIN_BIN (the test bed names them; "
                        "a kit holds one architecture)";
    }
    setValue(kLocalMachine, jmachine, str("x86"), str("by the x86 library"));
    ASSERT_EQ(raised(), "");

    std::string command = "\"" + windowsPath(std::string(twin) + "/registry_tests.exe") +
                          "\" --gtest_filter=RegistryCrossView.Child";
    SetEnvironmentVariableA(kCrossViewKey, machinePath.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableA(kCrossViewKey, nullptr);
    ASSERT_TRUE(started) << command << ": error " << GetLastError();
    WaitForSingleObject(child.hProcess, 60000);
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(exitCode, 0u) << "the x64 child read the x86 value and wrote its own";
    EXPECT_EQ(describe(getValue(kLocalMachine, jmachine, str("x64"))), "s:by the x64 library");
}
#endif

}  // namespace
