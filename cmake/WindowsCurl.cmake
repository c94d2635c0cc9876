# libcurl for the signed programs on Windows: Debian's source package (unpacked into third_party/ by
# scripts/install-deps.sh), built once per build tree as a static library with Schannel (the Windows
# certificate store; no OpenSSL to ship) and SSPI (Negotiate and NTLM with the player's own account).
# HTTP and HTTPS only: nothing the updater does not use is compiled in.
include(ExternalProject)
file(GLOB TAVIK_CURL_SOURCE_DIR LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/third_party/curl-[0-9]*)
list(FILTER TAVIK_CURL_SOURCE_DIR INCLUDE REGEX "/curl-[0-9.]+$")
if(NOT TAVIK_CURL_SOURCE_DIR)
    message(FATAL_ERROR "curl sources missing: run scripts/install-deps.sh")
endif()
list(GET TAVIK_CURL_SOURCE_DIR 0 TAVIK_CURL_SOURCE_DIR)
set(TAVIK_CURL_PREFIX ${CMAKE_BINARY_DIR}/curl)
set(TAVIK_CURL_LIBRARY ${TAVIK_CURL_PREFIX}/lib/libcurl.a)
# The sub-build runs in its own folder: a toolchain named relative to this build (as build-windows.sh
# names it, from the source folder) is passed as an absolute path.
set(TAVIK_CURL_TOOLCHAIN ${CMAKE_TOOLCHAIN_FILE})
if(NOT IS_ABSOLUTE "${TAVIK_CURL_TOOLCHAIN}")
    if(EXISTS ${CMAKE_BINARY_DIR}/${TAVIK_CURL_TOOLCHAIN})
        set(TAVIK_CURL_TOOLCHAIN ${CMAKE_BINARY_DIR}/${TAVIK_CURL_TOOLCHAIN})
    else()
        set(TAVIK_CURL_TOOLCHAIN ${PROJECT_SOURCE_DIR}/${TAVIK_CURL_TOOLCHAIN})
    endif()
endif()
ExternalProject_Add(tavik_curl_build
    SOURCE_DIR ${TAVIK_CURL_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/curl-build
    INSTALL_DIR ${TAVIK_CURL_PREFIX}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${TAVIK_CURL_TOOLCHAIN}
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
        -DCMAKE_C_COMPILER_LAUNCHER=${TAVIKPATCH_CCACHE}
        -DBUILD_SHARED_LIBS=OFF
        -DBUILD_CURL_EXE=OFF
        -DBUILD_TESTING=OFF
        -DENABLE_MANUAL=OFF
        -DPICKY_COMPILER=OFF
        -DCURL_ENABLE_EXPORT_TARGET=ON # without it the library is not installed
        -DHTTP_ONLY=ON
        -DCURL_USE_SCHANNEL=ON
        -DCURL_USE_OPENSSL=OFF
        -DCURL_WINDOWS_SSPI=ON
        -DCURL_ZLIB=OFF
        -DCURL_BROTLI=OFF
        -DCURL_ZSTD=OFF
        -DUSE_NGHTTP2=OFF
        -DUSE_LIBIDN2=OFF
        -DUSE_WIN32_IDN=OFF
        -DCURL_USE_LIBPSL=OFF
        -DCURL_USE_LIBSSH2=OFF
        -DCURL_DISABLE_LDAP=ON
        -DCURL_DISABLE_LDAPS=ON
        -DCURL_DISABLE_COOKIES=ON
        -DCURL_DISABLE_ALTSVC=ON
        -DCURL_DISABLE_MIME=ON
        -DCURL_DISABLE_NETRC=ON
        -DCURL_DISABLE_DOH=ON
        -DENABLE_UNIX_SOCKETS=OFF
    # The machine's cores are shared: never more than two compilers at once.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j2
    BUILD_BYPRODUCTS ${TAVIK_CURL_LIBRARY}
    UPDATE_COMMAND ""
    USES_TERMINAL_CONFIGURE ON
    USES_TERMINAL_BUILD ON)
file(MAKE_DIRECTORY ${TAVIK_CURL_PREFIX}/include)
add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
set_target_properties(CURL::libcurl PROPERTIES IMPORTED_LOCATION ${TAVIK_CURL_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${TAVIK_CURL_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    # What the static library calls in the system: sockets, Schannel and SSPI, the certificate store.
    INTERFACE_LINK_LIBRARIES "ws2_32;secur32;crypt32;bcrypt;advapi32;normaliz")
add_dependencies(CURL::libcurl tavik_curl_build)
