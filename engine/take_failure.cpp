/*
 * Turns a load error into what is reported: a broad kind and a short text. Both functions switch
 * on the same LoadError, so a new value needs a case in each or it takes the default. The text
 * also draws on the reader, which must still hold the format fields of the load that failed.
 */
#include "take_state.h"

#include <cstdio>

namespace {

// The sub-format GUID as GUIDs are written: its first three fields are little-endian numbers.
std::string GuidText(const uint8_t* guid) {
    // The 38 characters and the terminating null fit in 40. Bytes 01 00 00 00 at the start print
    // as 00000001, while the last eight bytes keep their order.
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid[3], guid[2], guid[1], guid[0], guid[5], guid[4], guid[7], guid[6], guid[8], guid[9],
                  guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
    return text;
}

} // namespace

TakeFailure::Kind LoadFailureKind(LoadError error) {
    switch (error) {
    case LoadError::CannotOpen:
        return TakeFailure::Kind::CannotOpen;
    case LoadError::NotRiffWave:
        return TakeFailure::Kind::NotWave;
    case LoadError::UnsupportedFormat:
    case LoadError::UnsupportedWidth:
    case LoadError::UnknownSubFormat:
    case LoadError::ChunkTooLarge:
        return TakeFailure::Kind::UnsupportedFormat;
    case LoadError::OutOfMemory:
        return TakeFailure::Kind::OutOfMemory;
    // ShortExtensible and BadDs64 end here, but so would None, so the kind means something only
    // after a load has failed.
    default:
        return TakeFailure::Kind::Damaged;
    }
}

std::string LoadFailureText(LoadError error, const WaveReader& reader, TakeFileSystem& files,
                            const std::string& path, int openError) {
    char text[96];
    switch (error) {
    case LoadError::CannotOpen: {
        // The path is looked up after the failure, because a missing file or a folder says more
        // than an error code; openError is used only for the other kinds, and 0 means there is no
        // code to explain.
        const PathKind kind = files.KindOf(path);
        if (kind == PathKind::Missing) {
            return "no such file";
        }
        if (kind == PathKind::Folder) {
            return "is a folder, not a file";
        }
        return openError == 0 ? "cannot be opened" : "cannot be opened: " + files.ErrorText(openError);
    }
    case LoadError::NotRiffWave:
        return "not a RIFF/WAVE file";
    case LoadError::UnsupportedFormat: {
        const char* name = FormatTagName(reader.format.formatTag);
        // For a tag without a name the shorter format is chosen, and the null `name` left over is
        // ignored, as printf allows for surplus arguments.
        std::snprintf(text, sizeof text,
                      name != nullptr ? "format tag %u (%s) is not supported"
                                      : "format tag %u is not supported",
                      static_cast<unsigned>(reader.format.formatTag), name);
        return text;
    }
    case LoadError::UnsupportedWidth:
        std::snprintf(text, sizeof text, "%u-bit %s is not supported",
                      static_cast<unsigned>(reader.format.bitsPerSample),
                      reader.SampleTag() == kFormatFloat ? "float" : "integer PCM");
        return text;
    case LoadError::UnknownSubFormat:
        return "the extensible format's sub-format " + GuidText(reader.subFormat) + " is not supported";
    case LoadError::ShortExtensible:
        return "the extensible fmt chunk is too short to hold its sub-format";
    case LoadError::ChunkTooLarge:
        return "a chunk holds 2 GiB or more, more than can be held";
    case LoadError::BadDs64:
        return "an RF64 file without a ds64 chunk to give its sizes";
    case LoadError::OutOfMemory:
        return "not enough memory to hold a chunk";
    default:
        return "cannot be read";
    }
}
