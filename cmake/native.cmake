# The native Linux tree (the `linux` preset): the units that need no Windows API, built from
# the same source lists as the DLLs (cmake/sources.cmake), for what only Linux can run here:
#   - linux-jvm/liblibTessel_JNI.so beside libZelbrin.so, which the machine's real JVM loads
#     with -Xcheck:jni (System.loadLibrary("libTessel_JNI") looks for liblibTessel_JNI.so);
#   - zelbrin_container_fuzz, the container reader under libFuzzer and the address and
#     undefined-behaviour sanitizers, and make_zelbrin_seeds, which writes its seed corpus.
# clang builds it all (libFuzzer is clang's).
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(TESSEL_ZELBRIN_PLATFORM posix)
include(cmake/sources.cmake)
include(cmake/java.cmake)
find_package(ZLIB REQUIRED)
add_compile_options(-Wall -Wextra -Werror)

set(jvm_dir ${CMAKE_BINARY_DIR}/linux-jvm)
# Hidden by default: like the DLL, the library exports only what zelbrin.h marks, not the names
# its units share through zelbrin/internal.h.
add_library(zelbrin_native SHARED ${TESSEL_ZELBRIN_SOURCES})
target_compile_options(zelbrin_native PRIVATE -O2)
set_target_properties(zelbrin_native PROPERTIES OUTPUT_NAME Zelbrin LIBRARY_OUTPUT_DIRECTORY ${jvm_dir}
  CXX_VISIBILITY_PRESET hidden)
target_include_directories(zelbrin_native PUBLIC ${CMAKE_SOURCE_DIR}/zelbrin/include)
target_link_libraries(zelbrin_native PRIVATE ZLIB::ZLIB)

# The two no-argument byte counts are defined under their JNI long names
# (..._getNumCompressedBytesN__), which the JVM finds after the short name, so the byte-array
# forms cannot bind to them.
add_library(tessel_native SHARED ${TESSEL_VELZIP_SOURCES})
target_compile_options(tessel_native PRIVATE -O2)
set_target_properties(tessel_native PROPERTIES OUTPUT_NAME libTessel_JNI LIBRARY_OUTPUT_DIRECTORY ${jvm_dir}
  BUILD_RPATH "$ORIGIN")
target_include_directories(tessel_native PRIVATE ${CMAKE_SOURCE_DIR}/src ${JDK_HOME}/include
  ${JDK_HOME}/include/linux ${TESSEL_JNI_HEADERS})
target_link_libraries(tessel_native PRIVATE zelbrin_native)
target_link_options(tessel_native PRIVATE -Wl,--no-undefined)
add_dependencies(tessel_native java_classes)

set(fuzz_flags -g -O1)
add_executable(zelbrin_container_fuzz ${CMAKE_SOURCE_DIR}/fuzz/zelbrin_container_fuzz.cpp
  ${TESSEL_CONTAINER_ALONE_SOURCES})
add_executable(make_zelbrin_seeds ${CMAKE_SOURCE_DIR}/fuzz/make_zelbrin_seeds.cpp ${TESSEL_CONTAINER_ALONE_SOURCES})
foreach(target zelbrin_container_fuzz make_zelbrin_seeds)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/zelbrin ${CMAKE_SOURCE_DIR}/zelbrin/include
    ${CMAKE_SOURCE_DIR}/fuzz)
  target_compile_options(${target} PRIVATE ${fuzz_flags})
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
endforeach()
target_compile_options(zelbrin_container_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(zelbrin_container_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)

include(CTest)
# VelzipFile in the machine's real JVM with -Xcheck:jni; any JNI warning fails it.
add_test(NAME velzip_linux_jvm COMMAND ${CMAKE_SOURCE_DIR}/tests/jvm/run-linux-jvm-test ${CMAKE_BINARY_DIR})
set_tests_properties(velzip_linux_jvm PROPERTIES TIMEOUT 300)
# A short fixed-seed run keeps the target building and every committed input (the seeds and
# the inputs of faults once found) passing; `make fuzz-native` runs it longer.
add_test(NAME zelbrin_container_fuzz COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-native 5 --seed 1)
set_tests_properties(zelbrin_container_fuzz PROPERTIES ENVIRONMENT "TESSEL_LINUX_BUILD=${CMAKE_BINARY_DIR}"
  TIMEOUT 300)
