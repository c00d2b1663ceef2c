# pelverin::json: nlohmann/json, header-only, from the system's package (nlohmann-json3-dev on
# Debian; elsewhere set PELVERIN_JSON_ROOT to the folder that holds nlohmann/json.hpp). Only the
# command line uses it; without it the window program still builds.
find_path(PELVERIN_JSON_ROOT nlohmann/json.hpp
    PATHS /usr/include /usr/local/include
    NO_CMAKE_FIND_ROOT_PATH
    DOC "The folder that holds nlohmann/json.hpp")
if(NOT PELVERIN_JSON_ROOT)
    if(BUILD_TESTING)
        message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev or set PELVERIN_JSON_ROOT")
    endif()
    message(WARNING "nlohmann/json.hpp not found: pelverin-split is not built (set PELVERIN_JSON_ROOT)")
    return()
endif()
add_library(pelverin_json INTERFACE)
add_library(pelverin::json ALIAS pelverin_json)
if(CMAKE_CROSSCOMPILING)
    # The cross compiler must not see all of the host's /usr/include, only this one library: a
    # folder in the build tree holds a link to the package's own header folder and is the one
    # added.
    set(pelverin_json_include ${CMAKE_BINARY_DIR}/json-include)
    file(MAKE_DIRECTORY ${pelverin_json_include})
    file(CREATE_LINK ${PELVERIN_JSON_ROOT}/nlohmann ${pelverin_json_include}/nlohmann SYMBOLIC)
    target_include_directories(pelverin_json SYSTEM INTERFACE ${pelverin_json_include})
else()
    target_include_directories(pelverin_json SYSTEM INTERFACE ${PELVERIN_JSON_ROOT})
endif()
