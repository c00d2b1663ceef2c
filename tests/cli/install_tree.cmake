# `cmake --install` of the native build into an empty prefix: the program in bin/ (and runnable
# from there), the man page in share/man/man1/, and nothing else.
# Variables: BUILD (the build tree), WORK, PAGE (the man page in the sources).
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${WORK}/prefix"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install: exit status ${status}\n${out}${err}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${WORK}/prefix" "${WORK}/prefix/*")
list(SORT installed)
set(expected bin/pelverin-split share/man/man1/pelverin-split.1)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()

execute_process(COMMAND "${WORK}/prefix/bin/pelverin-split" --version
    RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^pelverin-split [0-9]")
    message(FATAL_ERROR "installed pelverin-split --version: exit status ${status}, '${version}'")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PAGE}" "${WORK}/prefix/share/man/man1/pelverin-split.1"
    RESULT_VARIABLE differs)
if(differs)
    message(FATAL_ERROR "the installed man page is not ${PAGE}")
endif()
