# `cmake --build build-windows --target sign-windows`: signs the players' executables in place with the
# publisher's code-signing certificate (scripts/sign-windows.sh). Present only when a certificate and its
# key are given; then `--target package` runs it before packing (TAVIK_PACKAGED_TARGETS), so an archive
# never holds executables left unsigned by a rebuild. Included before the programs' folders: the targets
# it names are made later.
set(TAVIKPATCH_SIGN_CERTIFICATE "" CACHE FILEPATH
    "The publisher's code-signing certificate (PEM or DER, chain included) for the sign-windows target")
set(TAVIKPATCH_SIGN_KEY "" CACHE FILEPATH "The certificate's private key (PEM or DER)")
set(TAVIKPATCH_SIGN_TIMESTAMP_URL "" CACHE STRING
    "An RFC 3161 timestamp server for the signatures; empty: none")
if(TAVIKPATCH_SIGN_CERTIFICATE AND TAVIKPATCH_SIGN_KEY)
    find_program(TAVIK_OSSLSIGNCODE osslsigncode REQUIRED)
    add_custom_target(sign-windows
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/sign-windows.sh ${TAVIKPATCH_SIGN_CERTIFICATE}
            ${TAVIKPATCH_SIGN_KEY} "${TAVIKPATCH_SIGN_TIMESTAMP_URL}" "${TAVIKPATCH_PRODUCT_NAME}"
            $<TARGET_FILE:TavikPatch> $<TARGET_FILE:TavikUnpack>
        COMMENT "Signing the players' executables"
        VERBATIM)
    add_dependencies(sign-windows TavikPatch TavikUnpack)
    list(APPEND TAVIK_PACKAGED_TARGETS sign-windows)
endif()
