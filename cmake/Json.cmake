# pelverin::json: nlohmann/json, header-only, from the system's package (nlohmann-json3-dev).
# The cross compiler must not see all of the host's /usr/include, only this one library: a folder
# in the build tree holds a link to the package's own header folder and is the one added.
find_path(PELVERIN_JSON_ROOT nlohmann/json.hpp
    PATHS /usr/include /usr/local/include
    NO_CMAKE_FIND_ROOT_PATH
    DOC "The folder that holds nlohmann/json.hpp")
if(NOT PELVERIN_JSON_ROOT)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
set(pelverin_json_include ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${pelverin_json_include})
file(CREATE_LINK ${PELVERIN_JSON_ROOT}/nlohmann ${pelverin_json_include}/nlohmann SYMBOLIC)
add_library(pelverin_json INTERFACE)
add_library(pelverin::json ALIAS pelverin_json)
target_include_directories(pelverin_json SYSTEM INTERFACE ${pelverin_json_include})
