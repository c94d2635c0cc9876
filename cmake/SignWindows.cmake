# `cmake --build build-windows --target sign-windows`: signs the players' executables in place with the
# publisher's code-signing certificate (scripts/sign-windows.sh); run it before `--target package`.
# Present only when a certificate and its key are given.
set(TAVIKPATCH_SIGN_CERTIFICATE "" CACHE FILEPATH
    "The publisher's code-signing certificate (PEM or DER, chain included) for the sign-windows target")
set(TAVIKPATCH_SIGN_KEY "" CACHE FILEPATH "The certificate's private key (PEM or DER)")
set(TAVIKPATCH_SIGN_TIMESTAMP_URL "" CACHE STRING
    "An RFC 3161 timestamp server for the signatures; empty: none")
if(TAVIKPATCH_SIGN_CERTIFICATE AND TAVIKPATCH_SIGN_KEY)
    find_program(TAVIK_OSSLSIGNCODE osslsigncode REQUIRED)
    set(signed)
    foreach(program TavikPatch TavikUnpack)
        if(TARGET ${program})
            list(APPEND signed $<TARGET_FILE:${program}>)
        endif()
    endforeach()
    add_custom_target(sign-windows
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/sign-windows.sh ${TAVIKPATCH_SIGN_CERTIFICATE}
            ${TAVIKPATCH_SIGN_KEY} "${TAVIKPATCH_SIGN_TIMESTAMP_URL}" "${TAVIKPATCH_PRODUCT_NAME}" ${signed}
        COMMENT "Signing the players' executables"
        VERBATIM)
    foreach(program TavikPatch TavikUnpack)
        if(TARGET ${program})
            add_dependencies(sign-windows ${program})
        endif()
    endforeach()
endif()
