# Runs the Windows pelverin-split.exe under Wine on a small fixture and checks the cut list and
# the bytes of the first piece, written to the default folder "wav" beside the input.
# The names stay ASCII: without a glibc ja_JP.UTF-8 locale on the host, Wine hands non-ASCII
# command-line bytes to the program with their high bits cleared. The code page 932 path search
# is covered by output_paths_test.cpp, which runs under Wine too. Variables: EMULATOR, EXE, INPUT (tests/cli/data/two_pieces.wav), WORK.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/rec")
file(COPY_FILE "${INPUT}" "${WORK}/rec/take.wav")

execute_process(
    COMMAND "${EMULATOR}" "${EXE}" --no-auto -S 10 -E 20 "rec\\take.wav"
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "exit status ${status}: ${err}")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
set(expected "  1        100        300     0.012500     0.037500\n  2        500        200     0.062500     0.025000\n")
if(NOT out STREQUAL expected)
    message(FATAL_ERROR "cut list:\n${out}\nexpected:\n${expected}")
endif()

# Piece 1: the header for 600 data bytes, the input's "fmt " and LIST chunks (bytes 12 to 57)
# unchanged, then frames 100 to 399 of its data (which starts at byte 66).
file(READ "${INPUT}" chunks OFFSET 12 LIMIT 46 HEX)
file(READ "${INPUT}" samples OFFSET 266 LIMIT 600 HEX)
set(want "5249464692020000" "57415645" "${chunks}" "6461746158020000" "${samples}")
string(CONCAT want ${want})
set(piece "${WORK}/rec/wav/take_01.wav")
if(NOT EXISTS "${piece}")
    file(GLOB_RECURSE made RELATIVE "${WORK}" "${WORK}/*")
    message(FATAL_ERROR "no ${piece}; files made: ${made}")
endif()
file(READ "${piece}" got HEX)
if(NOT got STREQUAL want)
    message(FATAL_ERROR "piece 1 differs:\n${got}\nexpected:\n${want}")
endif()
if(NOT EXISTS "${WORK}/rec/wav/take_02.wav")
    message(FATAL_ERROR "no piece 2")
endif()
if(NOT err MATCHES "rec\\\\take.wav: 2 pieces, [0-9.]+ s of [0-9.]+ s, in rec\\\\wav\\\\\r?\n")
    message(FATAL_ERROR "no summary line in:\n${err}")
endif()

# The pieces of the run above are an earlier run's once a run numbers them at another width: they
# are named, then with --clean removed, from the record that run left; files of the user's, one
# named like a piece, are left.
file(WRITE "${WORK}/rec/wav/take_003.wav" "the user's")
file(WRITE "${WORK}/rec/wav/take_03b.wav" "not a piece")
execute_process(
    COMMAND "${EMULATOR}" "${EXE}" -q --no-auto --digits 3 -S 10 -E 20 "rec\\take.wav"
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err MATCHES "2 pieces of an earlier run remain in rec\\\\wav\\\\: take_01.wav, take_02.wav")
    message(FATAL_ERROR "exit status ${status}, no warning in:\n${err}")
endif()
execute_process(
    COMMAND "${EMULATOR}" "${EXE}" -q --no-auto --digits 3 --clean -S 10 -E 20 "rec\\take.wav"
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR EXISTS "${WORK}/rec/wav/take_01.wav" OR NOT EXISTS "${WORK}/rec/wav/take_003.wav"
   OR NOT EXISTS "${WORK}/rec/wav/take_03b.wav" OR NOT EXISTS "${WORK}/rec/wav/take_001.wav"
   OR NOT EXISTS "${WORK}/rec/wav/.take.pelverin.json")
    message(FATAL_ERROR "--clean: exit status ${status}:\n${err}")
endif()

# The levels as JSON, from the Windows build of the JSON library, and nothing written. (The
# bursts' gap of 100 frames is shorter than the end duration chosen, so they are one piece.)
file(REMOVE_RECURSE "${WORK}/rec/wav")
execute_process(
    COMMAND "${EMULATOR}" "${EXE}" --analyze --json "rec\\take.wav"
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(JSON pieces ERROR_VARIABLE problem LENGTH "${out}" inputs 0 pieces)
string(JSON arguments ERROR_VARIABLE problem2 GET "${out}" inputs 0 suggested arguments)
if(NOT status EQUAL 0 OR problem OR problem2 OR NOT pieces EQUAL 1 OR NOT arguments MATCHES "^-s .* --min-sound "
   OR EXISTS "${WORK}/rec/wav")
    message(FATAL_ERROR "--analyze --json: exit status ${status} ${problem} ${problem2}:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")

