# The portable units' sources, listed once: the Windows trees and the native Linux tree build
# from these lists. The stand-in's platform unit is files_windows.cpp or files_posix.cpp, as
# TESSEL_ZELBRIN_PLATFORM says (windows or posix), in its place in the list.
set(TESSEL_ZELBRIN_SOURCES
  ${CMAKE_SOURCE_DIR}/zelbrin/container.cpp
  ${CMAKE_SOURCE_DIR}/zelbrin/streams.cpp
  ${CMAKE_SOURCE_DIR}/zelbrin/files.cpp
  ${CMAKE_SOURCE_DIR}/zelbrin/files_${TESSEL_ZELBRIN_PLATFORM}.cpp
  ${CMAKE_SOURCE_DIR}/zelbrin/velform.cpp)
# VelzipFile: the file state, stream I/O, memory codec and header queries.
set(TESSEL_VELZIP_SOURCES
  ${CMAKE_SOURCE_DIR}/src/velzip/file_state.cpp
  ${CMAKE_SOURCE_DIR}/src/velzip/stream_io.cpp
  ${CMAKE_SOURCE_DIR}/src/velzip/memory_codec.cpp
  ${CMAKE_SOURCE_DIR}/src/velzip/size_bounds.cpp)
# The container reader alone, for its fuzz target and the seed maker.
set(TESSEL_CONTAINER_ALONE_SOURCES
  ${CMAKE_SOURCE_DIR}/fuzz/container_alone.cpp
  ${CMAKE_SOURCE_DIR}/zelbrin/container.cpp)
