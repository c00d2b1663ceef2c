#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

bool MakeFolder(const char* path, std::string& reason) {
    const int cause = CreateFolder(path);
    // A folder made by someone else meanwhile counts as made.
    if (cause == 0 || (cause == EEXIST && GetPathKind(path) == PathKind::Folder)) {
        return true;
    }
    reason = ErrorText(cause);
    return false;
}

std::string ErrorText(int errorNumber) {
    // ENOENT's system text says "directory", which reads oddly next to our messages.
    if (errorNumber == ENOENT) {
        return "no such file or folder";
    }
    std::string text = std::strerror(errorNumber);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// What a stop may touch: fixed buffers and lock-free counters, never a std::string. A slot's
// name is written while the slot is claimed but not yet published, so a stop never reads half
// a name.
namespace {

constexpr int kNameSlots = 256;
constexpr size_t kNameLength = 4096;

enum SlotState : int { kFree = 0, kWritingName = 1, kBeingMade = 2, kMade = 3 };

char slotNames[kNameSlots][kNameLength];
std::atomic<int> slotStates[kNameSlots];
std::atomic<int> stopping{0};
std::atomic<int> stopRunner{0};
std::atomic<int> committing{0};

constexpr int kProgressSlots = 128;
constexpr size_t kProgressNameLength = 1024;
char progressNames[kProgressSlots][kProgressNameLength];
std::atomic<int> progressActive[kProgressSlots];
std::atomic<int64_t> progressWritten[kProgressSlots];
int64_t progressTotal[kProgressSlots];

// Claims a free slot of `states`, marking it `claimed`; -1 when all are taken.
int ClaimSlot(std::atomic<int>* states, int count, int claimed) {
    for (int slot = 0; slot < count; ++slot) {
        int expected = kFree;
        if (states[slot].compare_exchange_strong(expected, claimed)) {
            return slot;
        }
    }
    return -1;
}

void CopyName(char* to, size_t size, const std::string& from) {
    const size_t length = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), length);
    to[length] = '\0';
}

// The decimal digits of `value` into `text`, which has room for 20; returns the end.
char* PutNumber(char* text, int64_t value) {
    char digits[24];
    int count = 0;
    uint64_t left = value < 0 ? 0 : static_cast<uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + left % 10);
        left /= 10;
    } while (left > 0);
    while (count > 0) {
        *text++ = digits[--count];
    }
    return text;
}

// Where a thread goes that finds the run stopping: the thread that stops it ends the process.
[[noreturn]] void Park() {
    for (;;) {
        stop_internal::Nap();
    }
}

void PutText(const char* text) {
    stop_internal::WriteError(text, std::strlen(text));
}

} // namespace

void TemporaryNameClaim::Claim(const std::string& path) {
    Release();
    path_ = path;
    // More names held at once than threads write files at once would be a leak of ours; the
    // file is still removed by its owner, only a stop would miss it.
    slot_ = path.size() < kNameLength ? ClaimSlot(slotStates, kNameSlots, kWritingName) : -1;
    if (slot_ >= 0) {
        CopyName(slotNames[slot_], kNameLength, path);
        slotStates[slot_].store(kBeingMade);
    }
}

void TemporaryNameClaim::Made() {
    if (slot_ >= 0) {
        slotStates[slot_].store(kMade);
    }
    if (stopping.load() != 0) {
        // The stop may have passed this slot before the file was there.
        stop_internal::RemoveName(path_.c_str());
        Park();
    }
}

void TemporaryNameClaim::Release() {
    if (slot_ >= 0) {
        slotStates[slot_].store(kFree);
        slot_ = -1;
    }
}

CommitGate::CommitGate() {
    ++committing;
    if (stopping.load() != 0) {
        --committing;
        Park();
    }
}

CommitGate::~CommitGate() {
    --committing;
}

WritingProgress::WritingProgress(const std::string& name, int64_t total) {
    slot_ = ClaimSlot(progressActive, kProgressSlots, kWritingName);
    if (slot_ >= 0) {
        CopyName(progressNames[slot_], kProgressNameLength, name);
        progressTotal[slot_] = total;
        progressWritten[slot_].store(0);
        progressActive[slot_].store(kMade);
    }
}

WritingProgress::~WritingProgress() {
    if (slot_ >= 0) {
        progressActive[slot_].store(kFree);
    }
}

void WritingProgress::PieceWritten() {
    if (slot_ >= 0) {
        progressWritten[slot_].fetch_add(1);
    }
}

void AwaitStop() {
    if (stopping.load() != 0) {
        Park();
    }
}

void stop_internal::MarkStopping() {
    stopping.store(1);
}

void stop_internal::StopRun(int signalNumber) {
    stopping.store(1);
    if (stopRunner.exchange(1) != 0) {
        Park(); // the first stop ends the process
    }
    // As long as the thread this runs on might itself be inside a commit.
    for (int wait = 0; wait < 200 && committing.load() != 0; ++wait) {
        Nap();
    }
    for (int slot = 0; slot < kNameSlots; ++slot) {
        // A file being made is waited for, a little: the call returns at once unless this very
        // thread was interrupted in it, and then the name is removed anyway.
        for (int wait = 0; wait < 200 && slotStates[slot].load() == kBeingMade; ++wait) {
            Nap();
        }
        const int state = slotStates[slot].load();
        if (state == kBeingMade || state == kMade) {
            RemoveName(slotNames[slot]);
        }
    }
    bool any = false;
    for (int slot = 0; slot < kProgressSlots; ++slot) {
        if (progressActive[slot].load() != kMade) {
            continue;
        }
        any = true;
        char numbers[64];
        PutText("pelverin-split: stopped: ");
        char* end = PutNumber(numbers, progressWritten[slot].load());
        std::memcpy(end, " of ", 4);
        end = PutNumber(end + 4, progressTotal[slot]);
        WriteError(numbers, static_cast<size_t>(end - numbers));
        PutText(progressTotal[slot] == 1 ? " piece of " : " pieces of ");
        PutText(progressNames[slot]);
        PutText(" written\n");
    }
    if (!any) {
        PutText("pelverin-split: stopped\n");
    }
    EndProcess(128 + signalNumber);
}
