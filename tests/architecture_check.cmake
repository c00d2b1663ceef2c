# Keeps docs/ARCHITECTURE.md true: every path it names in backticks exists, and every folder of
# the repository (and every folder of tests/) is named in it. Variable: SOURCE (the repository).
file(READ "${SOURCE}/docs/ARCHITECTURE.md" page)
# The picture of the layers is a fenced block: its backticks pair with nothing.
string(REGEX REPLACE "```[^`]*```" "" page "${page}")
string(REGEX MATCHALL "`[^`]+`" quoted "${page}")
set(missing "")
foreach(item IN LISTS quoted)
    string(REGEX REPLACE "^`|`$" "" path "${item}")
    string(REGEX REPLACE " .*$" "" path "${path}")
    # Paths only: a name with a folder in it, such as engine/wave_reader.cpp or tests/fuzz.
    if(path MATCHES "^[.A-Za-z0-9_-]+/[A-Za-z0-9_./-]*$" AND NOT EXISTS "${SOURCE}/${path}")
        list(APPEND missing "${path}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "docs/ARCHITECTURE.md names what does not exist: ${missing}")
endif()

file(GLOB top LIST_DIRECTORIES true RELATIVE "${SOURCE}" "${SOURCE}/*" "${SOURCE}/.ci" "${SOURCE}/tests/*")
set(unnamed "")
foreach(folder IN LISTS top)
    if(IS_DIRECTORY "${SOURCE}/${folder}" AND NOT folder MATCHES "^(build|\\.git)$"
       AND NOT folder MATCHES "^(tests/CMakeFiles)$")
        string(FIND "${page}" "`${folder}" at)
        if(at EQUAL -1)
            list(APPEND unnamed "${folder}")
        endif()
    endif()
endforeach()
if(unnamed)
    message(FATAL_ERROR "docs/ARCHITECTURE.md does not name these folders: ${unnamed}")
endif()
