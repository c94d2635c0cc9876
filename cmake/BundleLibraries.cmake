# An install step of the players' Linux archive: copies the shared libraries the programs and Qt's
# platform plugins need into TavikPatch-libs/ beside them, and points every run path there, so the
# archive runs where none of the build's libraries are installed. The C library and the C++ runtime stay
# the system's: every Linux has them, and a copy older than the system's would break its graphics
# drivers, which load the system's. Expects TAVIK_BUNDLE_PROGRAMS (file names in the install folder) and
# TAVIK_BUNDLE_PLUGINS (Qt platform plugin files).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(libs "${root}/TavikPatch-libs")
find_program(TAVIK_PATCHELF patchelf)
if(NOT TAVIK_PATCHELF)
    message(FATAL_ERROR "The players' archive needs patchelf (scripts/install-deps.sh installs it)")
endif()
file(REMOVE_RECURSE "${libs}")
file(MAKE_DIRECTORY "${libs}/platforms")

set(programs "")
foreach(program IN LISTS TAVIK_BUNDLE_PROGRAMS)
    list(APPEND programs "${root}/${program}")
endforeach()
set(plugins "")
foreach(plugin IN LISTS TAVIK_BUNDLE_PLUGINS)
    get_filename_component(name "${plugin}" NAME)
    file(COPY_FILE "${plugin}" "${libs}/platforms/${name}")
    list(APPEND plugins "${libs}/platforms/${name}")
endforeach()

file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${programs}
    MODULES ${plugins}
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    PRE_EXCLUDE_REGEXES "^linux-vdso" "^ld-linux" "^lib(c|m|dl|pthread|rt|resolv|util)\\.so" "^libstdc\\+\\+\\.so"
        "^libgcc_s\\.so")
if(unresolved)
    message(FATAL_ERROR "The players' programs need libraries that are not found: ${unresolved}")
endif()

function(tavik_set_run_path file path)
    execute_process(COMMAND "${TAVIK_PATCHELF}" --set-rpath "${path}" "${file}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "patchelf could not set the run path of ${file}")
    endif()
endfunction()

foreach(library IN LISTS resolved)
    get_filename_component(name "${library}" NAME)
    file(REAL_PATH "${library}" real)
    file(COPY_FILE "${real}" "${libs}/${name}")
    tavik_set_run_path("${libs}/${name}" "$ORIGIN")
endforeach()
foreach(plugin IN LISTS plugins)
    tavik_set_run_path("${plugin}" "$ORIGIN/..")
endforeach()
foreach(program IN LISTS programs)
    tavik_set_run_path("${program}" "$ORIGIN/TavikPatch-libs")
endforeach()
list(LENGTH resolved count)
message(STATUS "The players' programs carry ${count} libraries in TavikPatch-libs")
