/*
 * Sends text straight to the streams or, when buffered, appends it to held_ in call order until
 * Flush prints it. The progress bar is cleared before a message goes out.
 */
#include "input_output.h"

#include "platform.h"

#include <cerrno>

const char kProgramName[] = "pelverin-split";

bool OutputWritten(FILE* out, FILE* err, ProgressBar* bar) {
    if (std::fflush(out) == 0 && !std::ferror(out)) {
        return true;
    }
    // Taken first, because the calls below can change errno.
    const std::string reason = ErrorText(errno);
    // Left set, the error flag would make each later call report the same failure again.
    std::clearerr(out);
    if (bar) {
        bar->Clear();
    }
    std::fprintf(err, "%s: standard output: %s\n", kProgramName, reason.c_str());
    return false;
}

void InputOutput::Report(const std::string& file, const std::string& reason) {
    Error(std::string(kProgramName) + ": " + file + ": " + reason + "\n");
}

void InputOutput::Verbose(const std::string& text) {
    if (verbose_) {
        Error(text);
    }
}

bool InputOutput::CutList(const std::string& text) {
    if (buffered_) {
        held_.push_back({true, text});
        return true;
    }
    std::fputs(text.c_str(), out_);
    return OutputWritten(out_, err_, &bar);
}

bool InputOutput::Flush() {
    bool written = true;
    for (const Held& part : held_) {
        if (part.toOut) {
            std::fputs(part.text.c_str(), out_);
            // The call stands left of && so that a held cut list is still checked after an earlier
            // one failed.
            written = OutputWritten(out_, err_, &bar) && written;
        } else {
            bar.Clear();
            std::fputs(part.text.c_str(), err_);
        }
    }
    held_.clear();
    return written;
}

void InputOutput::Error(const std::string& text) {
    if (buffered_) {
        held_.push_back({false, text});
        return;
    }
    bar.Clear();
    std::fputs(text.c_str(), err_);
}
