# The configure-time checks of what a client is built with: every trusted key decodes to 32 bytes, the
# publisher host is a host (or host:port) and its scheme one the client speaks.
# Run with cmake -DSOURCE_DIR=... -DWORK_DIR=... -P.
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

# The publisher host and scheme: a table of settings, each accepted ("ok") or refused with its message.
function(expect_host name host scheme keys expected)
    execute_process(COMMAND ${CMAKE_COMMAND} "-DTAVIKPATCH_PUBLISHER_HOST=${host}"
        "-DTAVIKPATCH_PUBLISHER_SCHEME=${scheme}" "-DTAVIKPATCH_MANIFEST_PUBLIC_KEYS=${keys}"
        -P ${SOURCE_DIR}/cmake/CheckPublisherHost.cmake RESULT_VARIABLE code ERROR_VARIABLE err)
    if(expected STREQUAL "ok" AND NOT code EQUAL 0)
        message(SEND_ERROR "${name}: refused: ${err}")
    elseif(NOT expected STREQUAL "ok" AND (code EQUAL 0 OR NOT err MATCHES "${expected}"))
        message(SEND_ERROR "${name}: accepted or without \"${expected}\" (${code}): ${err}")
    endif()
endfunction()

expect_host("a host" "patch.example.com" "" "" ok)
expect_host("host and port" "127.0.0.1:8080" "http" "" ok)
expect_host("an IPv6 address" "[::1]:8080" "" "" ok)
expect_host("https with a key" "patch.example.com" "https" "${good}" ok)
expect_host("empty" "" "" "" "TAVIKPATCH_PUBLISHER_HOST is empty")
expect_host("a scheme" "https://patch.example.com:443" "" "" "holds a scheme")
expect_host("a plain scheme" "http://patch.example.com" "" "" "holds a scheme")
expect_host("a path" "patch.example.com:8080/games" "" "" "holds a path")
expect_host("a backslash" "patch.example.com\\games" "" "" "holds a path")
expect_host("a query" "patch.example.com?x" "" "" "holds a path")
expect_host("a blank" "patch.example .com" "" "" "holds a blank")
expect_host("another scheme" "patch.example.com" "ftp" "" "it is http or https")
expect_host("https without keys" "patch.example.com" "https" "" "only a client built with trusted keys")
