// The main function of every GoogleTest program of the project: on x64 the tests run with
// every allocation, their thread's stack included, above 4 GiB (jnihost::runAbove4GiB).
#include <gtest/gtest.h>

#include "jnihost.h"

namespace {

int runTests(int, char**) {
    return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return jnihost::runAbove4GiB(runTests, argc, argv);
}
