# The program talks to the ANSI Win32 functions, and its Japanese texts must reach them as
# code page 932 bytes. Sources stay in UTF-8; the compiler converts the string literals.
add_library(pelverin_charset INTERFACE)
add_library(pelverin::charset ALIAS pelverin_charset)
if(WIN32)
    if(MSVC)
        target_compile_options(pelverin_charset INTERFACE /source-charset:utf-8 /execution-charset:.932)
    else()
        target_compile_options(pelverin_charset INTERFACE -finput-charset=UTF-8 -fexec-charset=CP932)
    endif()
endif()
