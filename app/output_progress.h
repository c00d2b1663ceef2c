#pragma once

#include <cstdint>

// Called by the engine after each output file it has written: keeps the window alive for a
// moment and logs the file's number.
void OnFileSaved(int32_t number);
