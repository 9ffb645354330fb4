# What makes a shipped DLL a release file: a version resource from the one version number,
# bytes that depend only on the sources (no time stamps, no build folder paths), hardening
# that Windows and a security review look for, and the debug information split off beside
# it: NAME.dll.debug (DWARF, for gdb, found through a debug link) and NAME.pdb (for WinDbg
# and Visual Studio, found through a CodeView record).

# Paths compiled into the binaries (debug information, __FILE__) are written relative, so two
# checkouts in different folders build the same bytes. The build tree is inside the source tree
# for `make`; the more specific map comes last, which GCC tries first.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build-${TESSEL_ARCH})
# ld writes the link time into every PE header unless told not to.
add_link_options(-Wl,--no-insert-timestamp)

# Hardening of everything built here, as a Windows build has it with /GS: a stack protector on
# every function with a local array or an address taken (GCC's, linked in statically, so no
# libssp DLL is imported), and the checked forms of the string and memory functions where
# the compiler knows the buffer's size.
add_compile_options(-fstack-protector-strong)
add_compile_definitions(_FORTIFY_SOURCE=2)
add_link_options(-fstack-protector-strong)

string(REPLACE "." "," TESSEL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")

# tessel_release_dll(target "description"): the version resource, debug information for the
# split, and the split itself after each link.
function(tessel_release_dll target description)
  get_target_property(name ${target} OUTPUT_NAME)
  set(TESSEL_FILE_NAME ${name}.dll)
  set(TESSEL_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/release/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-g>)
  # Said rather than left to the linker's defaults, and pinned by check_release.py: a base
  # that ASLR may move, data that may not run, and on x64 an address space past 4 GiB for it.
  # The x86 image registers no SEH handler (C++ exceptions unwind with DWARF tables), so it
  # says so, and Windows refuses any handler that points into it.
  target_link_options(${target} PRIVATE -Wl,--dynamicbase,--nxcompat)
  if(TESSEL_ARCH STREQUAL "x64")
    target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
  else()
    target_link_options(${target} PRIVATE -Wl,--no-seh)
  endif()
  # A PDB for WinDbg and Visual Studio, named by a CodeView record in the DLL's debug
  # directory. The record names the bare file, not a build path; its GUID comes from the
  # build id, a hash of the contents, so two builds of the same sources give the same bytes.
  target_link_options(${target} PRIVATE -Wl,--build-id -Wl,--pdb=${name}.pdb)
  # objcopy writes a new PE header, stamped with the current time unless SOURCE_DATE_EPOCH
  # says otherwise; 0 is what the linker wrote.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${TESSEL_MINGW_TRIPLE}-objcopy)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug ${name}.dll ${name}.dll.debug
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${name}.dll.debug ${name}.dll
    # The linker writes the PDB where it runs; it belongs beside the DLL, and both kinds of
    # debug file are gathered in symbols/ for the release's symbols zip.
    COMMAND ${CMAKE_COMMAND} -E rename ${CMAKE_CURRENT_BINARY_DIR}/${name}.pdb ${name}.pdb
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/symbols
    COMMAND ${CMAKE_COMMAND} -E copy ${name}.pdb ${name}.dll.debug ${CMAKE_BINARY_DIR}/symbols
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Splitting the debug information of ${name}.dll into ${name}.dll.debug and ${name}.pdb"
    VERBATIM)
endfunction()
