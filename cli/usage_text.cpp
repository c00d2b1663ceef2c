/*
 * Builds the whole help text as one string, splicing computed values between fixed literals. Three
 * small helpers and two direct conversions turn default-built parameter objects and named
 * constants into text, and UsageText puts each where its option is described. Nothing is printed
 * or kept here: each call returns a new string. A changed numeric default therefore shows up by
 * itself, while the option letters, the prose and the exit codes are plain text to be edited by
 * hand.
 */
#include "cli_options.h"

#include "level_constants.h"
#include "parameter_text.h"
#include "piece_name.h"
#include "piece_plan.h"

#include <cstdio>
#include <string>

// The text of --help, every default it states taken from where the program takes it.

namespace {

// The values the detection takes with --no-auto, as the help states them.
std::string NoAutoDefaults() {
    // Default-built, so it holds whatever initial values SplitParameters declares. Being constexpr
    // lets the check below read them at compile time, which requires every member to have a
    // constant initial value.
    constexpr SplitParameters kDefaults;
    // Only the start values are printed, standing for the end values too. Should the two defaults
    // ever differ, the build stops here instead of the help giving a wrong end level or length;
    // the text would then need to state both.
    static_assert(kDefaults.startDb == kDefaults.endDb && kDefaults.startLength == kDefaults.endLength,
                  "the help states one level and one length for start and end");
    // Becomes the first part of the parenthesis under --no-auto: the level with its unit, then the
    // length in frames, without a closing comma because the literal after it brings its own.
    return DecibelText(kDefaults.startDb) + " dB, " + std::to_string(kDefaults.startLength) + " frames";
}

// The minimum of sound the levels choose, as --min-sound takes it.
std::string ChosenMinSound() {
    char text[32];
    // The constant is in seconds and the help shows milliseconds, a form that LEN accepts. %g
    // drops trailing zeros, so 0.25 would give "250ms" and 0.0125 would give "12.5ms". At six
    // significant digits the result fits easily in the 32 characters.
    std::snprintf(text, sizeof text, "%gms", levels::kMinSoundSeconds * 1000.0);
    return text;
}

// A default of the pieces' rules, in frames.
std::string PieceDefault(int32_t PieceRules::*rule) {
    constexpr PieceRules kDefaults;
    // The caller passes a pointer to the member it wants, such as &PieceRules::padBefore, and .*
    // reads that member from the default-built rules. One helper thus serves every int32_t rule; a
    // field of another type would not compile as the argument.
    return std::to_string(kDefaults.*rule);
}

} // namespace

std::string UsageText() {
    // Goes into the --min-sound entry as the value used with --no-auto. The --no-auto entry says
    // "no minimum sound" in fixed words, so a change to this default means checking that line as
    // well.
    const std::string minSound = std::to_string(SplitParameters().minSound);
    // Neighbouring literals are joined by the compiler, so + is needed only on either side of a
    // computed value. Each output line carries its own \n, and a line holding a value may be
    // spread over several literals, so its width has to be judged with the value in place. The
    // same goes for wording that depends on a number: with a width of 2, numbers run to 99, which
    // is why the --digits entry speaks of the hundredth piece; another kPieceNumberDigits would
    // change the number shown but not those words.
    return std::string() +
    "Usage: pelverin-split [OPTIONS] FILE.wav...\n"
    "       pelverin-split [OPTIONS] -      (a recording on standard input)\n"
    "Cuts each recording into pieces at its silences, losslessly: every piece keeps all chunks\n"
    "of its input; only the data chunk is cut. The cut list goes to standard output.\n"
    "\n"
    "Detection (the window program's four boxes; what is not given is chosen for each input\n"
    "from its levels and printed, unless --no-auto):\n"
    "  -s, --start-db DB        start-point threshold in dB\n"
    "  -S, --start-length LEN   start-point duration\n"
    "  -e, --end-db DB          end-point threshold in dB\n"
    "  -E, --end-length LEN     end-point duration\n"
    "      --min-sound LEN      a piece starts only where its first start-point duration holds\n"
    "                           this much sound in all, so that a click starts none (default:\n"
    "                           chosen for each input, " + ChosenMinSound() + " typically; " + minSound + " with --no-auto)\n"
    "      --auto               choose what is not given from each input's levels (the default)\n"
    "      --no-auto            take the window program's defaults for what is not given\n"
    "                           (" + NoAutoDefaults() + ", no minimum sound)\n"
    "      --analyze            print each input's levels and the parameters suggested for it;\n"
    "                           write nothing\n"
    "      --json               print one JSON document of the run on standard output in place\n"
    "                           of the cut list (with a run, -n or --analyze): every input's\n"
    "                           format, parameters, pieces, messages and any error\n"
    "\n"
    "Pieces:\n"
    "  -o, --output DIR         output folder (default: the folder \"wav\" beside each input)\n"
    "  -b, --pad-before LEN     keep this much of the quiet before each piece (default " +
    PieceDefault(&PieceRules::padBefore) + ")\n"
    "  -a, --pad-after LEN      keep this much of the quiet after each piece (default " +
    PieceDefault(&PieceRules::padAfter) + ")\n"
    "  -m, --min-length LEN     drop pieces shorter than this (default " + PieceDefault(&PieceRules::minLength) +
    ")\n"
    "  -n, --dry-run            detect and list only; write no pieces, create no folder\n"
    "      --digits N|auto      width of the pieces' numbers: N digits, or as many as the largest\n"
    "                           number has (default " + std::to_string(kPieceNumberDigits) +
    ", more from the hundredth piece on)\n"
    "      --clean              remove the pieces an earlier run of the same input left in the\n"
    "                           folder, as its record lists them, unless changed since\n"
    "      --name STEM          name the pieces STEM_01.wav, ... (default: after the input;\n"
    "                           stdin for standard input); with several inputs, the one\n"
    "                           stream's among them\n"
    "\n"
    "Other output:\n"
    "  -l, --labels FILE        also write the pieces as a label track (start, end, label);\n"
    "                           - for standard output\n"
    "  -p, --plot FILE.svg      also draw the recording with its pieces and thresholds;\n"
    "                           - for standard output\n"
    "  -j, --jobs N             cut up to N inputs at once (default: one per core)\n"
    "  -q, --quiet              no progress bar, no lines on the parameters chosen and on what\n"
    "                           each input came to\n"
    "  -v, --verbose            the engine's own progress lines on standard error\n"
    "  -h, --help               this text\n"
    "  -V, --version            the version\n"
    "\n"
    "LEN is a number of sample frames (negative values are taken as the window takes them), or\n"
    "seconds or milliseconds such as 0.5s or 250ms, converted with each file's sample rate.\n"
    "Options take their value as the next argument or after '=' (--start-db=-60, -s -60, -s-60).\n"
    "With several inputs, the name of a --labels or --plot file gets each input's name added\n"
    "before its extension (cuts.svg -> cuts_take1.svg).\n"
    "\n"
    "An input of - is standard input. It, a FIFO and a device are streams: each is copied whole\n"
    "to a temporary file (.STEM.XXXXXX.part) in the output folder, or with -n or --analyze in\n"
    "the system's temporary folder, cut from there and removed at the end. Without -o their\n"
    "pieces go to the folder \"wav\" in the current folder (a FIFO's beside it).\n"
    "\n"
    "Every file is made new beside its name (unnamed, or as .NAME.XXXXXXXX.part) and moved\n"
    "over it once whole. A run that would overwrite one of its inputs, or write one file\n"
    "twice, is refused before anything is written. --labels - and --plot - write to standard\n"
    "output instead of the cut list; a device or a FIFO is written as it is.\n"
    "\n"
    "Exit status: 0 when every input was read and every file written, 1 when an input could\n"
    "not be read or a file could not be written, 2 for a usage error or a refused run,\n"
    "130 / 143 when stopped by SIGINT / SIGTERM.\n";
}
