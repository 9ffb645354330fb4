# The release zips as a user checks them: make-dist runs on copies of the shipped files in
# dist/ and of both trees' symbols/ in a temp folder (never on dist/ itself, which `make test`
# doesn't remake), then checksums both ways, the SBOM, the notices, the symbols zips, a second
# run's bytes and the signing hook are checked (tests/dist/check_dist.py).
add_test(NAME release_zips
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_dist.py --source ${CMAKE_SOURCE_DIR}
    --dist ${TESSEL_DIST_ROOT} --build ${CMAKE_BINARY_DIR})
set_tests_properties(release_zips PROPERTIES TIMEOUT 300 FAIL_REGULAR_EXPRESSION "FAIL:")
