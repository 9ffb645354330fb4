# A crash fails its run and leaves its evidence in the log (scripts/wine-run, with Wine's
# crash dialog off in the prefix): crash_probe.exe crashes on purpose, once by an unhandled
# exception after its results, once in a DLL's process detach at exit, and once killed by a
# signal in Wine's Unix side.
add_executable(crash_probe ${CMAKE_CURRENT_LIST_DIR}/crash_probe.cpp)
target_link_libraries(crash_probe PRIVATE last_chance)
# In the programs' folder, beside the probe, whose `unload` mode loads it by name.
add_library(crash_at_unload SHARED ${CMAKE_CURRENT_LIST_DIR}/crash_at_unload.cpp)
set_target_properties(crash_at_unload PROPERTIES PREFIX "")
add_dependencies(crash_probe crash_at_unload)
add_test(NAME ${P}crash_evidence
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_crash_evidence ${CMAKE_SOURCE_DIR}/scripts/wine-run
    $<TARGET_FILE:crash_probe>)
set_tests_properties(${P}crash_evidence PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE ${TESSEL_NOT_RUN})
tessel_needs_wine(${P}crash_evidence)
