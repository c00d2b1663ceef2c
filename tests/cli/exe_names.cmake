# Runs the Windows pelverin-split.exe under Wine on inputs whose names have no spelling in the
# ANSI code page of the run (café in code page 932, テイク in code page 1252), and checks that the
# input it opens is that file and that its pieces get those names. Variables: EMULATOR, EXE,
# INPUT (tests/cli/data/two_pieces.wav), WORK, LOCALE (the Wine locale, which sets the code page).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(READ "${INPUT}" original HEX)
foreach(stem "café" "テイク")
    file(COPY_FILE "${INPUT}" "${WORK}/${stem}.wav")
    # A different recording under the name that a code page's best fit would make of it.
    file(WRITE "${WORK}/cafe.wav" "not this one")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env "PELVERIN_WINE_LOCALE=${LOCALE}" "${EMULATOR}" "${EXE}" --no-auto -S 10 -E 20
            -l "${stem}.txt" "${stem}.wav"
        WORKING_DIRECTORY "${WORK}"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${stem}.wav under ${LOCALE}: exit status ${status}: ${err}")
    endif()
    foreach(piece "wav/${stem}_01.wav" "wav/${stem}_02.wav" "${stem}.txt")
        if(NOT EXISTS "${WORK}/${piece}")
            file(GLOB_RECURSE made RELATIVE "${WORK}" "${WORK}/*")
            message(FATAL_ERROR "under ${LOCALE}: no ${piece}; files made: ${made}")
        endif()
    endforeach()
    file(READ "${WORK}/${stem}.txt" labels)
    if(NOT labels MATCHES "\t${stem}_01\r?\n")
        message(FATAL_ERROR "under ${LOCALE}: labels do not name ${stem}_01:\n${labels}")
    endif()
    file(READ "${WORK}/${stem}.wav" input HEX)
    if(NOT input STREQUAL original)
        message(FATAL_ERROR "under ${LOCALE}: the input ${stem}.wav changed")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
