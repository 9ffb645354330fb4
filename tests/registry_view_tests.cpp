// The registry view: both libraries read and write the keys a 32-bit process sees. 64-bit
// Windows (and Wine's 64-bit prefix) keeps HKEY_LOCAL_MACHINE\Software of 32-bit processes
// apart (WOW6432Node), so each test puts a key of its own there in both views, looked at and
// removed directly with KEY_WOW64_32KEY and KEY_WOW64_64KEY.
#include <windows.h>

#include <string>

#include "registry_fixture.h"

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
    const std::string machinePath = "Software\\TesselViewTest-" + std::to_string(GetCurrentProcessId());
    jstring jmachine = str(machinePath);

    void SetUp() override {
        RegistryTest::SetUp();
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

}  // namespace
