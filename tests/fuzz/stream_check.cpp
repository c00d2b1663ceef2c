/*
 * Splits one input twice, from memory with SplitEngine and through RunCommandLine with the same
 * settings as arguments, and compares the resulting files by name and content. The wave bytes go
 * to a file that both sides read, and each side writes into its own subfolder. Frame-number
 * thresholds are resolved through the model first, so both sides get the same decibels. The folder
 * is emptied at the end whether or not a difference was found, since the next input may use it
 * again.
 */
#include "stream_check.h"

#include "piece_record_name.h"
#include "split_check.h"
#include "command_run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <vector>

namespace {

// Maps each file name to its whole content. The record of pieces is left out because only the
// pieces themselves are compared.
std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (IsPieceRecordName(entry.path().filename().string())) {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return files;
}

// A value as the command line reads it back exactly: nine significant digits hold any float.
std::string Decibels(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

} // namespace

std::string CheckStreamingAgainstMemory(const uint8_t* data, size_t size, const std::string& folder) {
    std::string bytes;
    FuzzParameters parameters;
    DecodeInput(data, size, bytes, parameters);
    // The window program reads neither RF64 nor, unasked, the extensible format.
    if (bytes.compare(0, 4, "RIFF") != 0) {
        // Skipped inputs count as agreement. Nothing has been written yet, so the folder is still
        // empty.
        return "";
    }
    // The extensible format is accepted here as in the engine below; otherwise thresholds taken
    // from a frame would be resolved on a wave that did not load.
    const ModelWave model = ModelLoad(bytes, true);
    ResolveThreshold(model, parameters.startAtFrame, parameters.startDb);
    ResolveThreshold(model, parameters.endAtFrame, parameters.endDb);

    const std::filesystem::path root(folder);
    const std::string input = (root / "take.wav").string();
    {
        // The inner scope closes the stream, so the bytes are flushed before either side opens the
        // file.
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::error_code error;
    // The two sides need separate folders because matching pieces have the same names.
    std::filesystem::create_directory(root / "memory", error);
    std::filesystem::create_directory(root / "stream", error);

    SplitEngine engine;
    engine.console = nullptr;
    engine.acceptExtensible = true;
    engine.startThresholdDb = parameters.startDb;
    engine.endThresholdDb = parameters.endDb;
    engine.startLength = parameters.startLength;
    engine.endLength = parameters.endLength;
    // When the load fails, the memory folder stays empty, and the command line must then write no
    // pieces either.
    if (engine.LoadWave(input.c_str())) {
        engine.FindRegions();
        // The window program has no minimum of sound: from memory, the pieces of the regions the
        // model finds with one, which the scanner itself is held to in CheckSplit.
        if (parameters.minSound > 1) {
            // A minimum of 0 or 1 needs no replacement, as the frame that starts a region is
            // itself one frame of sound. The cancel request is cleared because neither side being
            // compared is given one.
            FuzzParameters whole = parameters;
            whole.cancelAtPump = 0;
            engine.regions = ModelRegions(model, whole);
        }
        // The base name is the same as the input's, since the pieces are matched by file name.
        engine.SaveRegions((root / "memory" / "take.wav").string().c_str());
    }

    const std::string startLength = std::to_string(parameters.startLength);
    const std::string endLength = std::to_string(parameters.endLength);
    const std::string startDb = Decibels(parameters.startDb);
    const std::string endDb = Decibels(parameters.endDb);
    const std::string minSound = std::to_string(parameters.minSound);
    const std::string output = (root / "stream").string();
    // The list starts at the first option, without a program name. It holds pointers into the
    // strings above, which must outlive the call.
    const char* arguments[] = {
        "-q",           "-s",         startDb.c_str(),   "-S",          startLength.c_str(), "-e",
        endDb.c_str(),  "-E",         endLength.c_str(), "--min-sound", minSound.c_str(),    "-o",
        output.c_str(), input.c_str()};
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (out != nullptr && err != nullptr) {
        // The exit status and the printed text are not examined; only the files left in the output
        // folder count.
        RunCommandLine(static_cast<int>(sizeof arguments / sizeof arguments[0]), arguments, out, err);
    }
    if (out != nullptr) {
        std::fclose(out);
    }
    if (err != nullptr) {
        std::fclose(err);
    }

    const std::map<std::string, std::string> memory = FilesIn(root / "memory");
    const std::map<std::string, std::string> stream = FilesIn(root / "stream");
    std::string fault;
    // Once the counts are equal, finding each memory file among the streamed ones proves that the
    // streamed side has no extra names.
    if (memory.size() != stream.size()) {
        fault = "SaveRegions wrote " + std::to_string(memory.size()) + " files, pelverin-split " +
                std::to_string(stream.size());
    } else {
        for (const auto& file : memory) {
            const auto other = stream.find(file.first);
            if (other == stream.end()) {
                fault = "pelverin-split wrote no " + file.first;
                break;
            }
            if (other->second != file.second) {
                fault = file.first + " differs: " + std::to_string(file.second.size()) +
                        " bytes from memory, " + std::to_string(other->second.size()) + " streamed";
                break;
            }
        }
    }
    // This runs after a difference too; leftover pieces would otherwise be counted with those of
    // the next input.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        std::filesystem::remove_all(entry.path(), error);
    }
    return fault;
}
