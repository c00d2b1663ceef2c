# Standard input on Windows: a recording piped into pelverin-split.exe under Wine gives the very
# pieces the same file gives by name, and no copy is left. The fixture's bytes hold Ctrl+Z and
# CR LF, which standard input in text mode would stop at or change. Variables: EMULATOR, EXE,
# INPUT (tests/cli/data/binary_bytes.wav), WORK.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${INPUT}" "${WORK}/take.wav")
set(detection --no-auto -q -s -40 -e -40 -S 1 -E 1)

execute_process(
    COMMAND "${EMULATOR}" "${EXE}" ${detection} -o byname take.wav
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "by name: exit status ${status}: ${err}")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E cat take.wav
    COMMAND "${EMULATOR}" "${EXE}" ${detection} -o piped --name take -
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "piped: exit status ${status}: ${err}")
endif()

# Beside the pieces, each run leaves the record of them; the copy of the stream is gone.
file(GLOB byname RELATIVE "${WORK}/byname" "${WORK}/byname/*" "${WORK}/byname/.*")
file(GLOB piped RELATIVE "${WORK}/piped" "${WORK}/piped/*" "${WORK}/piped/.*")
list(REMOVE_DUPLICATES byname)
list(REMOVE_DUPLICATES piped)
list(REMOVE_ITEM byname .take.pelverin.json)
list(REMOVE_ITEM piped .take.pelverin.json)
if(NOT byname STREQUAL "take_01.wav;take_02.wav" OR NOT piped STREQUAL byname)
    message(FATAL_ERROR "by name: ${byname}; piped: ${piped}")
endif()
foreach(piece IN LISTS byname)
    file(READ "${WORK}/byname/${piece}" want HEX)
    file(READ "${WORK}/piped/${piece}" got HEX)
    if(NOT got STREQUAL want)
        message(FATAL_ERROR "${piece} differs:\n${got}\nexpected:\n${want}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
