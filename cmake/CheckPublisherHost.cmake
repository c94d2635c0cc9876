# The built-in manifest URL is TAVIKPATCH_PUBLISHER_SCHEME://TAVIKPATCH_PUBLISHER_HOST/tavik/beta/...:
# refuse at configure time what would build a client whose every first run fails. Also run as a script
# by the tests.
if(NOT DEFINED TAVIKPATCH_PUBLISHER_SCHEME OR TAVIKPATCH_PUBLISHER_SCHEME STREQUAL "")
    set(TAVIKPATCH_PUBLISHER_SCHEME http)
endif()
if(TAVIKPATCH_PUBLISHER_HOST STREQUAL "")
    message(FATAL_ERROR "TAVIKPATCH_PUBLISHER_HOST is empty: give the publisher's host (or host:port), "
        "as in -DTAVIKPATCH_PUBLISHER_HOST=patch.example.com")
endif()
# The client would ask for http://https://host... or http://host/path/tavik/beta/... .
if(TAVIKPATCH_PUBLISHER_HOST MATCHES "://")
    message(FATAL_ERROR "TAVIKPATCH_PUBLISHER_HOST \"${TAVIKPATCH_PUBLISHER_HOST}\" holds a scheme: give the "
        "host alone (host or host:port) and the scheme in -DTAVIKPATCH_PUBLISHER_SCHEME=http|https")
endif()
if(TAVIKPATCH_PUBLISHER_HOST MATCHES "[/\\\\?#]")
    message(FATAL_ERROR "TAVIKPATCH_PUBLISHER_HOST \"${TAVIKPATCH_PUBLISHER_HOST}\" holds a path: the client "
        "asks for /tavik/beta/tavikversions.ini on the host itself; give the host alone (host or host:port)")
endif()
if(TAVIKPATCH_PUBLISHER_HOST MATCHES "[ \t\r\n]")
    message(FATAL_ERROR "TAVIKPATCH_PUBLISHER_HOST \"${TAVIKPATCH_PUBLISHER_HOST}\" holds a blank: give the "
        "host alone (host or host:port)")
endif()
if(NOT TAVIKPATCH_PUBLISHER_SCHEME MATCHES "^(http|https)$")
    message(FATAL_ERROR "TAVIKPATCH_PUBLISHER_SCHEME is \"${TAVIKPATCH_PUBLISHER_SCHEME}\": it is http or https")
endif()
# A keyless client is the plain HTTP/1.1 client of the original program: it speaks no TLS.
if(TAVIKPATCH_PUBLISHER_SCHEME STREQUAL "https" AND "${TAVIKPATCH_MANIFEST_PUBLIC_KEYS}" STREQUAL "")
    message(FATAL_ERROR "TAVIKPATCH_PUBLISHER_SCHEME is https but TAVIKPATCH_MANIFEST_PUBLIC_KEYS is empty: "
        "only a client built with trusted keys (the signed mode) speaks https; a keyless client reads its "
        "manifest over plain http. Give the keys (TavikPublish keygen) or the scheme http")
endif()
