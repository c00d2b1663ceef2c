# Keeps docs/pelverin-split.1 true to the program: every option that `pelverin-split --help`
# names is in the man page, the man page names no option the program lacks, and groff renders it
# without a warning. The options are taken from the rendered text rather than the roff source, so
# that however a name is marked up (\-\-start\-db, \fB...\fP) it is seen as a reader sees it.
# The other defaults that it, the README and --help state: option_defaults.cmake.
# Variables: EXE (pelverin-split), PAGE (the man page), GROFF, and those of option_defaults.cmake.
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND "${EXE}" --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXE} --help: exit status ${status}")
endif()

# The page's footer names the version, which must be the program's.
execute_process(COMMAND "${EXE}" --version OUTPUT_VARIABLE version)
string(REGEX REPLACE "^pelverin-split ([^\n]*)\n$" "\\1" version "${version}")
file(STRINGS "${PAGE}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"Pelverin ${version}\"")
    message(FATAL_ERROR "${PAGE} has '${title}', the program is version '${version}'")
endif()

# -ww: every warning; -z: no output, only the diagnostics.
if(NOT GROFF OR NOT EXISTS "${GROFF}")
    message(FATAL_ERROR "groff is needed to read the man page (Debian: groff-base)")
endif()
execute_process(COMMAND "${GROFF}" -man -ww -z "${PAGE}"
    RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff on ${PAGE} (exit status ${status}):\n${warnings}")
endif()
# Plain ASCII (no SGR or overstrike), lines long enough that no option name is broken, and no
# hyphenation, which would split "--start-length" at its hyphen.
execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou -rLL=300n -rHY=0 "${PAGE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff -Tascii on ${PAGE} (exit status ${status}):\n${warnings}")
endif()

# options(TEXT OUT): the sorted long (--name) and short (-x) options in TEXT. An option starts a
# word; "-s-60" is -s with its value, "-60" a number, "non-zero" a word.
function(options text out)
    string(REGEX REPLACE "[^A-Za-z0-9-]+" " " words " ${text} ")
    string(REGEX MATCHALL " --?[A-Za-z][A-Za-z0-9-]*" candidates "${words}")
    set(found)
    foreach(word IN LISTS candidates)
        string(STRIP "${word}" word)
        if(word MATCHES "^(--[A-Za-z][A-Za-z0-9]*(-[A-Za-z][A-Za-z0-9]*)*)")
            list(APPEND found "${CMAKE_MATCH_1}")
        elseif(word MATCHES "^(-[A-Za-z])($|-)")
            list(APPEND found "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES found)
    list(SORT found)
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

options("${help}" from_help)
options("${page}" from_page)
# An extraction that finds nothing would make both lists agree.
if(NOT "--help" IN_LIST from_help OR NOT "-h" IN_LIST from_help)
    message(FATAL_ERROR "no options found in --help: ${from_help}")
endif()

set(missing ${from_help})
list(REMOVE_ITEM missing ${from_page})
set(extra ${from_page})
list(REMOVE_ITEM extra ${from_help})
if(missing OR extra)
    message(FATAL_ERROR "--help and ${PAGE} differ.\nNot in the man page: ${missing}\n"
        "Not in --help: ${extra}")
endif()

# The defaults of the detection: --help builds what it states from the program's own values, and
# the man page must state the same for -s, -S, -e, -E and --min-sound, in that order.
if(NOT help MATCHES "\\(([-0-9.]+) dB, ([0-9]+) frames, no minimum sound\\)")
    message(FATAL_ERROR "--help does not state the --no-auto defaults:\n${help}")
endif()
set(level "${CMAKE_MATCH_1}")
set(length "${CMAKE_MATCH_2} frames")
if(NOT help MATCHES "--min-sound [^\n]*\n[^\n]*\n[^\n]*; ([0-9]+) with --no-auto\\)")
    message(FATAL_ERROR "--help does not state the --min-sound default:\n${help}")
endif()
set(expected "${level}" "${length}" "${level}" "${length}" "${CMAKE_MATCH_1}")
# Justified lines have runs of blanks between words.
string(REGEX REPLACE " +" " " flat "${page}")
string(REGEX MATCHALL "Default: chosen for each input, or [^\n]+ with --no-auto" sentences "${flat}")
set(stated)
foreach(sentence IN LISTS sentences)
    string(REGEX REPLACE "^Default: chosen for each input, or (.+) with --no-auto$" "\\1" value "${sentence}")
    list(APPEND stated "${value}")
endforeach()
if(NOT stated STREQUAL expected)
    message(FATAL_ERROR "${PAGE} states the defaults '${stated}', the program has '${expected}'")
endif()
# The no-auto sentence of the synopsis names the same level and length.
if(NOT flat MATCHES "default instead: ${level} dB and ${length}\\.")
    message(FATAL_ERROR "${PAGE} does not say 'default instead: ${level} dB and ${length}.'")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/option_defaults.cmake")
