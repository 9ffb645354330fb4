# Cross-compiling for 64-bit Windows (x64) with mingw-w64: the twin for 64-bit JVMs. Its tree
# stands on its own; `make` puts it in build/x64 and names it to the main tree.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TESSEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(TESSEL_ARCH x64)
set(TESSEL_ARCH_TEXT "64-bit Windows (x64)")
set(TESSEL_DIST_SUBDIR x64)
set(TESSEL_TEST_PREFIX "x64.")  # so that both trees' tests can share one ctest run
set(TESSEL_MAIN_TREE OFF)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
