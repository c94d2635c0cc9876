# What the Windows build takes from elsewhere than the mingw sysroot.

# Static libraries only (libgcrypt, libgpg-error, zlib): nothing but the system's DLLs beside the program.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# The static libgpg-error uses Windows sockets: they go last on every link line.
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -lws2_32")
# A build directory configured before this found the import libraries: look again.
foreach(cached GCRYPT_LIBRARY GPG_ERROR_LIBRARY ZLIB_LIBRARY ZLIB_LIBRARY_RELEASE)
    if("${${cached}}" MATCHES "\\.dll\\.a$")
        unset(${cached} CACHE)
    endif()
endforeach()

# Boost.Beast and Asio are header-only and platform-independent: Debian's headers, seen through a folder
# that holds nothing else, so no Linux system header can leak into the cross build.
set(TAVIK_BOOST_HEADERS ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${TAVIK_BOOST_HEADERS})
file(CREATE_LINK /usr/include/boost ${TAVIK_BOOST_HEADERS}/boost SYMBOLIC)
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TAVIK_BOOST_HEADERS})
# Asio's Windows sockets; Windows 7 as the oldest system.
target_compile_definitions(Boost::headers INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

# pugixml has no mingw package: it is built from Debian's source package, which scripts/install-deps.sh
# unpacks into third_party/.
file(GLOB TAVIK_PUGIXML_SOURCE ${PROJECT_SOURCE_DIR}/third_party/pugixml-*/src/pugixml.cpp)
if(NOT TAVIK_PUGIXML_SOURCE)
    message(FATAL_ERROR "pugixml sources missing: run scripts/install-deps.sh")
endif()
list(GET TAVIK_PUGIXML_SOURCE 0 TAVIK_PUGIXML_SOURCE)
get_filename_component(TAVIK_PUGIXML_DIR ${TAVIK_PUGIXML_SOURCE} DIRECTORY)
add_library(tavik_pugixml STATIC ${TAVIK_PUGIXML_SOURCE})
target_include_directories(tavik_pugixml SYSTEM PUBLIC ${TAVIK_PUGIXML_DIR})
add_library(PkgConfig::PUGIXML ALIAS tavik_pugixml)

# GoogleTest from Debian's source package, built with the cross compiler.
if(TAVIKPATCH_BUILD_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(library gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${library})
            add_library(GTest::${library} ALIAS ${library})
        endif()
    endforeach()
endif()

# mingw's GCC 12 reports std::string appends at -O2 as overlapping copies (GCC bug 105329).
add_compile_options(-Wno-restrict)

# libcurl for the signed programs, built from Debian's source package (only when a target links it).
include(${CMAKE_CURRENT_LIST_DIR}/WindowsCurl.cmake)
