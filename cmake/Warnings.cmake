# Warnings for our own code only; third-party targets never link this.
add_library(pelverin_warnings INTERFACE)
add_library(pelverin::warnings ALIAS pelverin_warnings)
if(MSVC)
    target_compile_options(pelverin_warnings INTERFACE /W4 /permissive-)
else()
    target_compile_options(pelverin_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion)
endif()
