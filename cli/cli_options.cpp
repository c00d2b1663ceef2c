/*
 * Turns the command line's words into a CliOptions and a ParseOutcome. ParseCommandLine walks the
 * arguments and looks each option up in one table; flags are applied at once, while an option with
 * a value passes through TakeValue and ApplyValue to the function for its group, which parses the
 * text into the options and names what was expected. The first bad argument ends the parse with a
 * message in `error`, leaving the options partly filled. Rules that span several options are
 * tested only after the last argument, so the order in which they were typed does not matter to
 * them.
 */
#include "cli_options.h"

#include "output_paths.h"
#include "platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// True for an empty rest as well. The cast matters because isspace has no defined result for a
// negative char, which a byte above 127 can be.
bool OnlySpaceFrom(const char* text) {
    while (*text != '\0') {
        if (!std::isspace(static_cast<unsigned char>(*text))) {
            return false;
        }
        ++text;
    }
    return true;
}

bool EndsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    // The length is compared first, since text.size() - n would wrap around for a text shorter
    // than the suffix.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

} // namespace

// Reads the number with sscanf and then accounts for every character after it. "-60dB" scans as
// -60 with 3 characters used, the "dB" is stepped over and nothing remains. "-60 dB" is refused,
// because the unit must follow the number directly. `value` is written only on success.
bool ParseDecibels(const char* text, float& value) {
    float scanned = 0.0f;
    int used = 0;
    // %n stores how many characters were read but does not count as a conversion, so success is 1,
    // not 2.
    if (std::sscanf(text, "%f%n", &scanned, &used) != 1) {
        return false;
    }
    const char* rest = text + used;
    if ((rest[0] == 'd' || rest[0] == 'D') && (rest[1] == 'b' || rest[1] == 'B')) {
        rest += 2;
    }
    if (!OnlySpaceFrom(rest)) {
        return false;
    }
    value = scanned;
    return true;
}

// The suffix decides the form: with "s" or "ms" the text is a decimal amount in that unit, without
// one it is a whole count of frames. Only `amount` or only `frames` is set accordingly, which is
// why callers that refuse negative durations test both. `value` is left alone on failure.
bool ParseDuration(const char* text, Duration& value) {
    std::string trimmed = text;
    // Trailing space goes first, so that the suffix is found and the count of characters used can
    // be compared with the whole length.
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) {
        trimmed.pop_back();
    }
    Duration parsed;
    if (EndsWith(trimmed, "ms") || EndsWith(trimmed, "s")) {
        // "250ms" ends with "s" too, so the longer suffix has to be asked for by itself; otherwise
        // "250m" would be left as the number.
        bool milli = EndsWith(trimmed, "ms");
        trimmed.resize(trimmed.size() - (milli ? 2 : 1));
        double amount = 0.0;
        int used = 0;
        // The number must fill what is left once the suffix is cut: "0.5s" leaves "0.5", 3 of 3
        // characters used. "0.5 s" leaves "0.5 ", 3 of 4, and is refused. Infinity and NaN, which
        // %lf reads, are refused too.
        if (std::sscanf(trimmed.c_str(), "%lf%n", &amount, &used) != 1 ||
            static_cast<size_t>(used) != trimmed.size() || !std::isfinite(amount)) {
            return false;
        }
        parsed.unit = milli ? Duration::Unit::Milliseconds : Duration::Unit::Seconds;
        parsed.amount = amount;
    } else {
        // "%d" itself has no defined result outside int's range; refuse such a value instead.
        errno = 0;
        char* end = nullptr;
        long long wide = std::strtoll(trimmed.c_str(), &end, 10);
        // A value such as 3000000000 fits long long but not int32_t and is caught by the limits;
        // one too large even for long long is caught by ERANGE, which is why errno is cleared
        // before the call.
        if (errno == ERANGE || wide < std::numeric_limits<int32_t>::min() ||
            wide > std::numeric_limits<int32_t>::max()) {
            return false;
        }
        int scanned = 0;
        int used = 0;
        // strtoll stops quietly at the first character it cannot use, so this second scan finds
        // leftovers: "1.5" uses 1 of 3 characters and is refused. An empty text fails the
        // conversion itself.
        if (std::sscanf(trimmed.c_str(), "%d%n", &scanned, &used) != 1 ||
            static_cast<size_t>(used) != trimmed.size()) {
            return false;
        }
        parsed.frames = scanned;
    }
    value = parsed;
    return true;
}

namespace {

enum class OptionId {
    StartDb,
    StartLength,
    EndDb,
    EndLength,
    Output,
    PadBefore,
    PadAfter,
    MinLength,
    DryRun,
    Labels,
    Plot,
    Quiet,
    Verbose,
    Help,
    Version,
    Jobs,
    MinSound,
    Auto,
    NoAuto,
    Analyze,
    Json,
    Digits,
    Clean,
    Name,
};

// takesValue decides whether the parser consumes text after the option. A shortName of 0 marks an
// option that has only its long form.
struct OptionSpec {
    const char* longName;
    char shortName;
    bool takesValue;
    OptionId id;
};

// Both lookups return the first match, so long names and nonzero short names must stay unique.
// Names are compared whole; abbreviations are not recognised.
const OptionSpec kOptions[] = {
    {"start-db", 's', true, OptionId::StartDb},   {"start-length", 'S', true, OptionId::StartLength},
    {"end-db", 'e', true, OptionId::EndDb},       {"end-length", 'E', true, OptionId::EndLength},
    {"output", 'o', true, OptionId::Output},      {"pad-before", 'b', true, OptionId::PadBefore},
    {"pad-after", 'a', true, OptionId::PadAfter}, {"min-length", 'm', true, OptionId::MinLength},
    {"dry-run", 'n', false, OptionId::DryRun},    {"labels", 'l', true, OptionId::Labels},
    {"plot", 'p', true, OptionId::Plot},          {"quiet", 'q', false, OptionId::Quiet},
    {"verbose", 'v', false, OptionId::Verbose},   {"help", 'h', false, OptionId::Help},
    {"version", 'V', false, OptionId::Version},   {"jobs", 'j', true, OptionId::Jobs},
    {"min-sound", 0, true, OptionId::MinSound},    {"auto", 0, false, OptionId::Auto},
    {"no-auto", 0, false, OptionId::NoAuto},       {"analyze", 0, false, OptionId::Analyze},
    {"json", 0, false, OptionId::Json},            {"digits", 0, true, OptionId::Digits},
    {"clean", 0, false, OptionId::Clean},
    {"name", 0, true, OptionId::Name},
};

const OptionSpec* FindLong(const std::string& name) {
    for (const OptionSpec& option : kOptions) {
        if (name == option.longName) {
            return &option;
        }
    }
    return nullptr;
}

const OptionSpec* FindShort(char name) {
    for (const OptionSpec& option : kOptions) {
        // The test against 0 keeps a null character from matching the options without a short
        // form.
        if (name != 0 && name == option.shortName) {
            return &option;
        }
    }
    return nullptr;
}

std::string Spelling(const OptionSpec& option) {
    return std::string("--") + option.longName;
}

// A whole number from `lowest` to `highest`, and nothing after it.
bool WholeNumberIn(const char* value, long lowest, long highest, long& number) {
    char* end = nullptr;
    errno = 0;
    number = std::strtol(value, &end, 10);
    // Refuses an empty text, anything after the digits, a value outside long and one outside the
    // range. `number` has been written even when this is false, so callers use it only after
    // success.
    return end != value && *end == '\0' && errno == 0 && number >= lowest && number <= highest;
}

// The options of the detection: the four values of the window's boxes and the minimum of sound.
bool ApplyDetectionValue(OptionId id, const char* value, CliOptions& options, const char*& expected) {
    static const char kLevel[] = "a level in dB";
    static const char kLength[] = "frames, seconds (0.5s) or milliseconds (250ms)";
    switch (id) {
    case OptionId::StartDb:
        expected = kLevel;
        // The flag records that the command line set this value, so that it is not chosen from the
        // input's levels; the same result is returned as success.
        return options.startDbGiven = ParseDecibels(value, options.startDb);
    case OptionId::EndDb:
        expected = kLevel;
        return options.endDbGiven = ParseDecibels(value, options.endDb);
    case OptionId::StartLength:
        expected = kLength;
        return options.startLengthGiven = ParseDuration(value, options.startLength);
    case OptionId::EndLength:
        expected = kLength;
        return options.endLengthGiven = ParseDuration(value, options.endLength);
    default:
        expected = "a duration of 0 or more";
        // ParseDuration accepts negatives, so both fields are tested: "-5" gives negative frames,
        // "-0.5s" a negative amount. The start and end lengths above have no such test.
        return options.minSoundGiven =
                   ParseDuration(value, options.minSound) && options.minSound.frames >= 0 && options.minSound.amount >= 0.0;
    }
}

// The options of the pieces: their pads, their least length and their names.
bool ApplyPieceValue(OptionId id, const char* value, CliOptions& options, const char*& expected) {
    switch (id) {
    case OptionId::Digits: {
        expected = "a width from 1 to 9, or auto";
        if (std::strcmp(value, "auto") == 0) {
            options.digits = CliOptions::kAutoDigits;
            return true;
        }
        long digits = 0;
        const bool ok = WholeNumberIn(value, 1, CliOptions::kLargestDigits, digits);
        // 0 is the width that stands for the window's own numbering, not a width that can be
        // typed.
        options.digits = ok ? static_cast<int>(digits) : 0;
        return ok;
    }
    case OptionId::Name: {
        // A stem, not a path: the pieces go where -o says.
        const std::string name = value;
        const bool ok = !name.empty() && name != "." && name != ".." && FindLastSeparator(name) == std::string::npos;
        options.pieceName = ok ? name : std::string();
        expected = "a name without a folder";
        return ok;
    }
    default: {
        // Whatever is neither pad lands in minLength, so a new piece option needs a case of its
        // own above.
        Duration& target = id == OptionId::PadBefore  ? options.padBefore
                           : id == OptionId::PadAfter ? options.padAfter
                                                      : options.minLength;
        expected = "a duration of 0 or more";
        return ParseDuration(value, target) && target.frames >= 0 && target.amount >= 0.0;
    }
    }
}

// The options of where things go, and of how many inputs are cut at once.
bool ApplyOutputValue(OptionId id, const char* value, CliOptions& options, const char*& expected) {
    switch (id) {
    case OptionId::Output:
        options.outputFolder = value;
        expected = "a folder";
        // An empty folder means "not given" elsewhere, so "--output=" is refused rather than
        // quietly falling back to the default folder.
        return !options.outputFolder.empty();
    case OptionId::Labels:
        options.labelsPath = value;
        expected = "a file name";
        return !options.labelsPath.empty();
    case OptionId::Plot:
        options.plotPath = value;
        expected = "a file name";
        return !options.plotPath.empty();
    case OptionId::Jobs: {
        long jobs = 0;
        const bool ok = WholeNumberIn(value, 1, CliOptions::kLargestJobs, jobs);
        options.jobs = ok ? static_cast<int>(jobs) : 0;
        // Static, because `expected` points into this string and ApplyValue reads it after this
        // function has returned.
        static const std::string kJobsExpected =
            "a number of inputs from 1 to " + std::to_string(CliOptions::kLargestJobs);
        expected = kJobsExpected.c_str();
        return ok;
    }
    default:
        return true;
    }
}

// Routes the value to its group and builds the one error message from the text the group left in
// `expected`. "-b x" gives "--pad-before: 'x' is not a duration of 0 or more": the long name is
// shown even when the short one was typed.
bool ApplyValue(const OptionSpec& option, const char* value, CliOptions& options, std::string& error) {
    const char* expected = "";
    bool ok = true;
    switch (option.id) {
    case OptionId::StartDb:
    case OptionId::EndDb:
    case OptionId::StartLength:
    case OptionId::EndLength:
    case OptionId::MinSound:
        ok = ApplyDetectionValue(option.id, value, options, expected);
        break;
    case OptionId::Digits:
    case OptionId::Name:
    case OptionId::PadBefore:
    case OptionId::PadAfter:
    case OptionId::MinLength:
        ok = ApplyPieceValue(option.id, value, options, expected);
        break;
    // An option with a value but no case here goes to ApplyOutputValue, whose default reports
    // success without storing anything, so a new one must be added to a group.
    default:
        ok = ApplyOutputValue(option.id, value, options, expected);
        break;
    }
    if (!ok) {
        error = Spelling(option) + ": '" + value + "' is not " + expected;
    }
    return ok;
}

// Help and version end the parse as asked by the first of them on the line.
void ApplyFlag(const OptionSpec& option, CliOptions& options, ParseOutcome& wanted) {
    ParseOutcome outcome = ParseOutcome::Run;
    switch (option.id) {
    case OptionId::DryRun:
        options.dryRun = true;
        break;
    case OptionId::Quiet:
        options.quiet = true;
        break;
    case OptionId::Verbose:
        options.verbose = true;
        break;
    case OptionId::Auto:
        options.autoDetect = true;
        break;
    case OptionId::NoAuto:
        // --auto and --no-auto set the same field, so the last one on the line wins.
        options.autoDetect = false;
        break;
    case OptionId::Analyze:
        options.analyze = true;
        break;
    case OptionId::Json:
        options.json = true;
        break;
    case OptionId::Clean:
        options.clean = true;
        break;
    case OptionId::Help:
        outcome = ParseOutcome::Help;
        break;
    case OptionId::Version:
        outcome = ParseOutcome::Version;
        break;
    default:
        break;
    }
    // "-h -V" therefore yields Help. The remaining arguments are still parsed, so an unknown
    // option after --help is still a usage error.
    if (wanted == ParseOutcome::Run) {
        wanted = outcome;
    }
}

// A value option takes the text joined to it ("--start-db=-60", "-s-60") when there is one,
// else the next argument, even when that begins with '-' ("-s -60").
bool TakeValue(const OptionSpec& option, const char* joined, int argc, const char* const* argv, int& i,
               CliOptions& options, std::string& error) {
    std::string value;
    // An empty joined text still counts as a value: "--output=" does not go on to take the next
    // argument.
    if (joined != nullptr) {
        value = joined;
    } else if (i + 1 < argc) {
        // `i` is the caller's loop index; advancing it here keeps the value from being read again
        // as an input or option.
        value = argv[++i];
    } else {
        error = Spelling(option) + " needs a value";
        return false;
    }
    return ApplyValue(option, value.c_str(), options, error);
}

} // namespace

// Returns Run, Help or Version, or UsageError with `error` set. Inputs are collected in the order
// typed and may stand between options.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, CliOptions& options, std::string& error) {
    ParseOutcome wanted = ParseOutcome::Run;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is shorter than 2 and so becomes an input, as does everything after "--",
        // even when it begins with '-'.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            size_t equals = arg.find('=');
            // For "--start-db=-60" the '=' is at 10, so 8 characters from position 2 give
            // "start-db". Only the first '=' separates; later ones belong to the value.
            std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* option = FindLong(name);
            if (option == nullptr) {
                error = "unknown option --" + name;
                return ParseOutcome::UsageError;
            }
            if (!option->takesValue) {
                if (equals != std::string::npos) {
                    error = Spelling(*option) + " takes no value";
                    return ParseOutcome::UsageError;
                }
                ApplyFlag(*option, options, wanted);
            } else {
                const char* joined = equals != std::string::npos ? arg.c_str() + equals + 1 : nullptr;
                if (!TakeValue(*option, joined, argc, argv, i, options, error)) {
                    return ParseOutcome::UsageError;
                }
            }
            continue;
        }
        // Short options, bundled as "-nq"; a value option takes the rest of the argument.
        for (size_t k = 1; k < arg.size(); ++k) {
            const OptionSpec* option = FindShort(arg[k]);
            if (option == nullptr) {
                error = std::string("unknown option -") + arg[k];
                return ParseOutcome::UsageError;
            }
            if (!option->takesValue) {
                ApplyFlag(*option, options, wanted);
                continue;
            }
            // In "-ns-60" the flag n is applied, then s takes "-60". With nothing behind the
            // letter, null sends TakeValue to the next argument. An '=' is not skipped here:
            // "-o=x" gives the value "=x".
            const char* joined = k + 1 < arg.size() ? arg.c_str() + k + 1 : nullptr;
            if (!TakeValue(*option, joined, argc, argv, i, options, error)) {
                return ParseOutcome::UsageError;
            }
            // The rest of the argument was the value, so its characters must not be read as
            // further options.
            break;
        }
    }
    // The manifest is the one document on standard output.
    if (wanted == ParseOutcome::Run && options.json &&
        (options.labelsPath == kStandardStream || options.plotPath == kStandardStream)) {
        error = "--json writes to standard output: -l - and -p - cannot go with it";
        return ParseOutcome::UsageError;
    }
    // This and the other closing checks apply only to Run, so --help and --version work without an
    // input.
    if (wanted == ParseOutcome::Run && options.inputs.empty()) {
        error = "no input file";
        return ParseOutcome::UsageError;
    }
    // Standard output holds one document: one input's labels or its plot.
    const bool labelsOut = options.labelsPath == kStandardStream;
    const bool plotOut = options.plotPath == kStandardStream;
    if (wanted == ParseOutcome::Run && labelsOut && plotOut) {
        error = "--labels - and --plot - cannot both have standard output";
        return ParseOutcome::UsageError;
    }
    if (wanted == ParseOutcome::Run && (labelsOut || plotOut) && options.inputs.size() > 1) {
        // The case of both was refused just above, so exactly one of the two is set and the
        // message names the right option.
        error = std::string(labelsOut ? "--labels" : "--plot") + " - takes one input";
        return ParseOutcome::UsageError;
    }
    if (wanted == ParseOutcome::Run && std::count(options.inputs.begin(), options.inputs.end(), "-") > 1) {
        error = "standard input (-) can be read only once";
        return ParseOutcome::UsageError;
    }
    return wanted;
}
