#pragma once

// Paths are multibyte text in the process's ANSI code page. There the second byte of a
// double-byte character can equal '\' (表 is 0x95 0x5C in code page 932), so a plain byte
// search would split a folder name inside a character.

// The last `wanted` in text that is a character of its own, or null when there is none.
const char* FindLastChar(const char* text, char wanted);
