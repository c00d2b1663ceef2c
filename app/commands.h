#pragma once

#include <windows.h>

#include <cstdint>

class ControlItem;
class LogInfo;

// Every path and text buffer of the commands: 511 bytes of text and the terminating zero.
constexpr int32_t kTextBufferSize = 512;

// The form's log box, null when the form has none.
LogInfo* FindLog();

// Takes a chosen or dropped path: a name whose extension begins with ".wav" fills the input
// and output-folder boxes, shows the file name in the log and enables the calculation.
// Anything else, a path of 512 bytes or more included, only empties the input box.
void SetInputFile(const char* path);

// Click handlers of "...", "計算開始" and "出力開始".
void OnBrowse(ControlItem* control, int32_t code, WPARAM wParam, LPARAM lParam);
void OnCalculate(ControlItem* control, int32_t code, WPARAM wParam, LPARAM lParam);
void OnOutput(ControlItem* control, int32_t code, WPARAM wParam, LPARAM lParam);

// Copies the four parameter boxes into the engine and logs the values stored.
void ApplySettings();
