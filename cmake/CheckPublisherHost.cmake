# An empty publisher host would build a client whose manifest URL has no host (or, with keys, whose host
# is the first key): refuse it at configure time. Also run as a script by the tests.
if(TAVIKPATCH_PUBLISHER_HOST STREQUAL "")
    message(FATAL_ERROR "TAVIKPATCH_PUBLISHER_HOST is empty: give the publisher's host (or host:port), "
        "as in -DTAVIKPATCH_PUBLISHER_HOST=patch.example.com")
endif()
