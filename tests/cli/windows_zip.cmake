# cpack of the Windows build: one zip whose folder holds both programs and the README with the
# pictures it shows. Variables: BUILD (the build tree), WORK, CPACK.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CPACK}" --config "${BUILD}/CPackConfig.cmake" -B "${WORK}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack: exit status ${status}\n${out}${err}")
endif()
file(GLOB zips "${WORK}/*.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} zip files: ${zips}\n${out}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${zips}"
    RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list ${zips}: ${err}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
# Folders show up as entries of their own in some listings; only the files matter.
list(FILTER entries EXCLUDE REGEX "/$")
list(SORT entries)
get_filename_component(top "${zips}" NAME_WLE)
set(expected ${top}/README.md ${top}/docs/cli-plot-long.png ${top}/docs/cli-plot.png ${top}/docs/window.png
    ${top}/pelverin-split.exe ${top}/pelverin.exe)
if(NOT entries STREQUAL expected)
    message(FATAL_ERROR "${zips} holds:\n${listing}\nexpected: ${expected}")
endif()
