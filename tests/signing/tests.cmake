# Authenticode signing of the shipped DLLs: copies of this tree's two DLLs signed through
# scripts/sign-dll with a throwaway CA made at test time (never a time-stamp server, which
# would need the network).
#
# Two tests, so that a host that can't run this tree's programs still checks the signatures and
# reports only the Wine run as not run (skipped), never as passed:
# - signing_verifies: osslsigncode accepts each signed copy (SHA-256, the throwaway signer),
#   refuses the unsigned DLL and a copy with one byte of code changed, and sign-dll's failures
#   (wrong password, no certificate, time-stamp server unreachable) leave the file as it was;
# - signed_dlls_run: the signed DLLs beside a copy of tour.exe, run under Wine, still load and
#   work; it exits 77 where scripts/wine-run does not start a 32-bit program. The tour moves the
#   X pointer, shows dialogs and writes its registry key, so it runs alone.
set(signing_check ${CMAKE_CURRENT_LIST_DIR}/check_signing)
set(signing_dlls $<TARGET_FILE:tessel_jni> $<TARGET_FILE:zelbrin>)

add_test(NAME ${P}signing_verifies COMMAND ${PYTHON3} ${signing_check} verify ${signing_dlls})
set_tests_properties(${P}signing_verifies PROPERTIES TIMEOUT 120)

add_test(NAME ${P}signed_dlls_run
  COMMAND ${PYTHON3} ${signing_check} run --tour $<TARGET_FILE:tour> ${signing_dlls})
set_tests_properties(${P}signed_dlls_run PROPERTIES
  TIMEOUT 180 RUN_SERIAL TRUE SKIP_RETURN_CODE ${TESSEL_NOT_RUN})
tessel_needs_wine(${P}signed_dlls_run)
