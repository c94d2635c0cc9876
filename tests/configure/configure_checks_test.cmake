# The configure-time checks of what a client is built with: every trusted key decodes to 32 bytes, and the
# publisher host is not empty. Run with cmake -DSOURCE_DIR=... -DWORK_DIR=... -P.
set(good "ed25519:Nzz/gXXOaNFYCA24SWnaOT+NXBE+IlFNIX1R/5boWmQ=")
set(failures 0)

function(expect_keys name keys expected)
    execute_process(COMMAND ${CMAKE_COMMAND} "-DKEYS=${keys}" -DOUTPUT=${WORK_DIR}/keys.cpp
        -P ${SOURCE_DIR}/signing/ManifestKeysSource.cmake RESULT_VARIABLE code ERROR_VARIABLE err)
    if(expected STREQUAL "ok" AND NOT code EQUAL 0)
        message(SEND_ERROR "${name}: refused: ${err}")
    elseif(NOT expected STREQUAL "ok" AND (code EQUAL 0 OR NOT err MATCHES "Not a public key"))
        message(SEND_ERROR "${name}: accepted or without the message (${code}): ${err}")
    endif()
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR})
expect_keys("a key" "${good}" ok)
expect_keys("two keys" "${good};ed25519:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" ok)
expect_keys("too short" "ed25519:AAAA" bad)
expect_keys("33 bytes" "ed25519:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" bad)
expect_keys("stray low bits" "ed25519:Nzz/gXXOaNFYCA24SWnaOT+NXBE+IlFNIX1R/5boWmR=" bad)
expect_keys("a pasted comment" "${good}  # key id 58c9deb4dda1e036" bad)
expect_keys("another scheme" "rsa:Nzz/gXXOaNFYCA24SWnaOT+NXBE+IlFNIX1R/5boWmQ=" bad)
expect_keys("one good, one bad" "${good};ed25519:AAAA" bad)

foreach(host "" "patch.example.com")
    execute_process(COMMAND ${CMAKE_COMMAND} "-DTAVIKPATCH_PUBLISHER_HOST=${host}"
        -P ${SOURCE_DIR}/cmake/CheckPublisherHost.cmake RESULT_VARIABLE code ERROR_VARIABLE err)
    if(host STREQUAL "" AND (code EQUAL 0 OR NOT err MATCHES "TAVIKPATCH_PUBLISHER_HOST is empty"))
        message(SEND_ERROR "an empty host was accepted: ${err}")
    elseif(NOT host STREQUAL "" AND NOT code EQUAL 0)
        message(SEND_ERROR "host ${host} was refused: ${err}")
    endif()
endforeach()
