#include "text_search.h"

#include <windows.h>

const char* FindLastChar(const char* text, char wanted) {
    const char* found = nullptr;
    // Walk forwards: only from the start is it known which bytes begin a character.
    for (const char* p = text; *p != '\0'; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p))) {
            if (p[1] == '\0') {
                break;
            }
            ++p;
            continue;
        }
        if (*p == wanted) {
            found = p;
        }
    }
    return found;
}
