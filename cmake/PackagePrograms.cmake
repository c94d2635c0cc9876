# The first install step: builds the programs the archives hold (and signs them, where sign-windows is
# configured), and nothing else, so that `--target package` (which does not depend on `all`) never builds
# the tests.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TAVIK_BINARY_DIR} --target ${TAVIK_PACKAGED_TARGETS}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Building ${TAVIK_PACKAGED_TARGETS} for the archives failed")
endif()
