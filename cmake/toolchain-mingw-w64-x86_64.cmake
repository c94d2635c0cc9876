# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, for std::thread).
# The program and the tests run under Wine: ctest starts every test through the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVIK_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TAVIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVIK_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing but the system's own DLLs beside the executable: the C++ and GCC runtimes and winpthread
# are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release programs are stripped as they are linked: what players get is small, and a signature added
# afterwards (cmake/SignWindows.cmake) is not broken by stripping at packaging.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# ctest runs every test under Wine, in a prefix of the build's own (scripts/test-windows.sh makes it
# fresh for each run).
find_program(TAVIK_WINE NAMES wine wine64)
if(TAVIK_WINE)
    # One program, not a program with arguments: test discovery takes the emulator as a single path.
    set(TAVIK_WINE_RUNNER ${CMAKE_BINARY_DIR}/wine-run.sh)
    file(WRITE ${TAVIK_WINE_RUNNER}
        "#!/bin/sh\nexec '${CMAKE_CURRENT_LIST_DIR}/wine-run.sh' '${CMAKE_BINARY_DIR}/wine-prefix' \"$@\"\n")
    file(CHMOD ${TAVIK_WINE_RUNNER} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVIK_WINE_RUNNER})
endif()
