// The main function of every GoogleTest program of the project: on x64 the tests run with
// every allocation, their thread's stack included, above 4 GiB (jnihost::runAbove4GiB).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "jnihost.h"
#include "last_chance.h"

namespace {

int runTests(int, char**) {
    return RUN_ALL_TESTS();
}

// Each program checks its own manifest (as_invoker.manifest says why it matters): one built
// without it would test a virtualised registry on Windows and pass where it should fail.
void expectAsInvokerManifest() {
    const HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr) << "no manifest resource: build the program with testkit/main/as_invoker.rc";
    const auto* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    ASSERT_NE(text, nullptr);
    const std::string manifest(text, SizeofResource(nullptr, found));
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
}

class ManifestCheck : public ::testing::Test {
    void TestBody() override { expectAsInvokerManifest(); }
};

// Named after the program (registry_tests.CarriesAnAsInvokerManifest), so that each program's
// check has a name of its own in a ctest run of them all.
void registerManifestCheck() {
    char path[MAX_PATH];
    const std::string file(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    std::string program = file.substr(file.find_last_of("\\/") + 1);
    program = program.substr(0, program.rfind('.'));
    ::testing::RegisterTest(program.c_str(), "CarriesAnAsInvokerManifest", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> ::testing::Test* { return new ManifestCheck; });
}

}  // namespace

int main(int argc, char** argv) {
    jnihost::installLastChanceHandler();
    ::testing::InitGoogleTest(&argc, argv);
    registerManifestCheck();
    return jnihost::runAbove4GiB(runTests, argc, argv);
}
