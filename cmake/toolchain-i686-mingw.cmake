# Cross-compiling for 32-bit Windows (x86) with mingw-w64: the main deliverable, and the main
# tree, which also ships the jar and runs the checks that need no Windows architecture.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TESSEL_MINGW_TRIPLE i686-w64-mingw32)
set(TESSEL_ARCH x86)
set(TESSEL_ARCH_TEXT "32-bit Windows (x86)")
set(TESSEL_DIST_SUBDIR "")
set(TESSEL_TEST_PREFIX "")
set(TESSEL_MAIN_TREE ON)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
