#include "commands.h"

#include "form_tags.h"
#include "text_search.h"

#include "control_list.h"
#include "log_info.h"
#include "split_engine.h"
#include "textbox_info.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The dialog may return a path far longer than the other buffers; SetInputFile refuses those.
constexpr DWORD kDialogBufferSize = 32768;

TextboxInfo* FindTextbox(int32_t tag) {
    return dynamic_cast<TextboxInfo*>(GetControlList().FindByTag(tag));
}

// Reads a box's whole text into a 512-byte buffer. False when the box is missing or its text
// does not fit: a path cut to the buffer would name another file.
bool ReadPathBox(int32_t tag, char (&buffer)[kTextBufferSize]) {
    std::memset(buffer, 0, sizeof buffer);
    TextboxInfo* box = FindTextbox(tag);
    if (box == nullptr) {
        return false;
    }
    if (GetWindowTextLengthA(box->GetHwnd()) >= kTextBufferSize) {
        return false;
    }
    box->GetText(buffer, kTextBufferSize);
    return true;
}

void ReadBoxText(int32_t tag, char (&buffer)[kTextBufferSize]) {
    std::memset(buffer, 0, sizeof buffer);
    if (TextboxInfo* box = FindTextbox(tag)) {
        box->GetText(buffer, kTextBufferSize);
    }
}

void EnableCommands(bool calculate, bool output) {
    ControlList& list = GetControlList();
    list.EnableByTag(kTagCalculate, calculate);
    list.EnableByTag(kTagOutput, output);
}

// Creates the last level of the folder when it does not exist. Opening a folder as a file
// fails just as a missing path does, so an existing folder also gets a CreateDirectoryA, which
// then fails harmlessly.
void EnsureFolder(const char* folder) {
    HANDLE file = CreateFileA(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return;
    }
    CreateDirectoryA(folder, nullptr);
}

// Both scans read as the C scan of "%f" and "%d" does: blanks, then the longest number at the
// start. A text that does not begin with one leaves the value as it was.
void ScanFloat(const char* text, float& value) {
    char* end = nullptr;
    const float scanned = std::strtof(text, &end);
    if (end != text) {
        value = scanned;
    }
}

void ScanInteger(const char* text, int32_t& value) {
    char* end = nullptr;
    const long long scanned = std::strtoll(text, &end, 10);
    if (end != text) {
        value = static_cast<int32_t>(std::clamp<long long>(scanned, INT32_MIN, INT32_MAX));
    }
}

// Whether the text from a '.' begins with ".wav" in any case (".WAV", ".Wave", ...). The '.' is a
// character of its own, so each byte after it that matches a letter of "wav" is one too: no
// double-byte character can hold it, and only ASCII letters are folded.
bool HasWaveExtension(const char* dot) {
    const char kExtension[] = ".wav";
    for (size_t i = 0; kExtension[i] != '\0'; ++i) {
        char c = dot[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kExtension[i]) {
            return false;
        }
    }
    return true;
}

// Set while a calculation or an output runs its long step. Their pumps serve every message,
// so a file dropped meanwhile reaches SetInputFile; if that enabled the calculation button, a
// second calculation could start inside the first, and the first would go on adding its
// regions to the second file's list.
bool commandRunning = false;

class RunningCommand {
public:
    RunningCommand() { commandRunning = true; }
    ~RunningCommand() { commandRunning = false; }
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;
};

} // namespace

LogInfo* FindLog() {
    return dynamic_cast<LogInfo*>(GetControlList().FindByTag(kTagLog));
}

void SetInputFile(const char* path) {
    char accepted[kTextBufferSize] = {};
    const size_t length = std::strlen(path);
    const char* dot = FindLastChar(path, '.');
    if (length < sizeof accepted && dot != nullptr && HasWaveExtension(dot)) {
        std::memcpy(accepted, path, length);

        char folder[kTextBufferSize] = {};
        const char* slash = FindLastChar(accepted, '\\');
        if (slash != nullptr) {
            std::snprintf(folder, sizeof folder, "%.*s\\wav", static_cast<int>(slash - accepted), accepted);
        }
        if (TextboxInfo* folderBox = FindTextbox(kTagOutputFolder)) {
            folderBox->SetText(folder);
        }
        LogInfo* log = FindLog();
        if (log != nullptr && slash != nullptr) {
            log->SetLog(slash + 1, true);
        }
        // A running command enables both buttons itself when it ends.
        if (!commandRunning) {
            EnableCommands(true, false);
        }
    }
    if (TextboxInfo* input = FindTextbox(kTagInputPath)) {
        input->SetText(accepted);
    }
}

void OnBrowse(ControlItem* control, int32_t, WPARAM, LPARAM) {
    char customFilter[kTextBufferSize] = {};
    std::unique_ptr<char[]> fileName(new (std::nothrow) char[kDialogBufferSize]());
    if (!fileName) {
        return;
    }
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(OPENFILENAMEA);
    dialog.hwndOwner = control != nullptr ? control->GetHwnd() : nullptr;
    // One entry: the display text, then the pattern; the literal's own zero ends the list. The
    // text says "{*.wave}" while the pattern is "*.wav", as the dialog has always shown it.
    dialog.lpstrFilter = "Wave file {*.wave}\0*.wav\0";
    dialog.lpstrCustomFilter = customFilter;
    dialog.nMaxCustFilter = 256;
    dialog.nFilterIndex = 0;
    dialog.lpstrFile = fileName.get();
    dialog.nMaxFile = kDialogBufferSize;
    dialog.lpstrTitle = "音声ファイルの選択";
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameA(&dialog)) {
        return;
    }
    const size_t length = strnlen(fileName.get(), kDialogBufferSize);
    // A second zero right after the path means one file, not a folder followed by names.
    const bool single = length + 1 < kDialogBufferSize && fileName[length + 1] == '\0';
    if (FindTextbox(kTagInputPath) != nullptr && single) {
        SetInputFile(fileName.get());
    }
}

void ApplySettings() {
    SplitEngine& engine = GetSplitEngine();
    LogInfo* log = FindLog();
    // One pair of variables for all four reads: an end-point text that does not scan repeats
    // the start-point value just read.
    float threshold = 0.0f;
    int32_t length = 0;
    const auto applyPoint = [&](int32_t thresholdTag, int32_t lengthTag, const char* label,
                                float& thresholdDb, int32_t& frames) {
        char text[kTextBufferSize] = {};
        ReadBoxText(thresholdTag, text);
        ScanFloat(text, threshold);
        ReadBoxText(lengthTag, text);
        ScanInteger(text, length);
        thresholdDb = threshold;
        frames = length;
        if (log != nullptr) {
            char line[kTextBufferSize] = {};
            // "sapmle" as the log has always spelled it: users' notes and scripts match the line.
            std::snprintf(line, sizeof line, "%s: %.2fdb %dsapmle", label, static_cast<double>(threshold),
                          length);
            log->AppendLog(line, true);
        }
    };
    applyPoint(kTagStartThreshold, kTagStartLength, "始点", engine.startThresholdDb, engine.startLength);
    applyPoint(kTagEndThreshold, kTagEndLength, "終点", engine.endThresholdDb, engine.endLength);
}

void OnCalculate(ControlItem*, int32_t, WPARAM, LPARAM) {
    if (FindLog() == nullptr || commandRunning) {
        return;
    }
    const RunningCommand running;
    EnableCommands(false, false);
    FindLog()->SetLog("読み込み中...", true);
    ApplySettings();

    char path[kTextBufferSize];
    const bool fits = ReadPathBox(kTagInputPath, path);
    SplitEngine& engine = GetSplitEngine();
    if (fits && engine.LoadWave(path)) {
        const int32_t count = engine.FindRegions();
        // The window was destroyed during a pump: its controls are gone.
        if (engine.cancelRequested) {
            return;
        }
        char line[kTextBufferSize] = {};
        std::snprintf(line, sizeof line, "%d 個に分割します (1 ～ %d)", count, count);
        FindLog()->AppendLog(line, true);
        EnableCommands(true, true);
    } else {
        // Nothing of the previous file may be written for this one. A failed LoadWave has
        // emptied the regions itself; a path too long for its box never reached it.
        engine.regions.clear();
        FindLog()->AppendLog("読み込みに失敗しました", true);
        EnableCommands(true, false);
    }
}

void OnOutput(ControlItem* control, int32_t, WPARAM, LPARAM) {
    // A disabled button takes no click of the mouse, but answers a BM_CLICK sent to it by
    // reporting a click all the same.
    if (commandRunning || (control != nullptr && !control->IsEnabled())) {
        return;
    }
    const RunningCommand running;
    char input[kTextBufferSize];
    char target[kTextBufferSize];
    bool fits = ReadPathBox(kTagInputPath, input);
    const char* slash = FindLastChar(input, '\\');
    const char* name = slash != nullptr ? slash + 1 : input;

    SplitEngine& engine = GetSplitEngine();
    fits = ReadPathBox(kTagOutputFolder, target) && fits;
    if (fits) {
        // Nothing to write makes no folder either.
        if (!engine.regions.empty()) {
            EnsureFolder(target);
        }
        const size_t folderLength = std::strlen(target);
        const size_t nameLength = std::strlen(name);
        if (folderLength + 1 + nameLength < sizeof target) {
            target[folderLength] = '\\';
            std::memcpy(target + folderLength + 1, name, nameLength + 1);
        } else {
            fits = false;
        }
    }

    EnableCommands(false, false);
    if (FindLog() != nullptr) {
        FindLog()->SetLog("書き出し中...", true);
        // The engine cuts the target at its last '.' to name the pieces.
        bool ok = false;
        if (fits && FindLastChar(target, '.') != nullptr) {
            ok = engine.SaveRegions(target);
        }
        if (engine.cancelRequested) {
            return;
        }
        FindLog()->AppendLog(ok ? "書き出し完了" : "書き出しに失敗しました", true);
    }
    EnableCommands(true, true);
}
