/*
 * Passes frame counts through unchanged and scales times in double, limiting the range before
 * rounding.
 */
#include "duration.h"

#include <cmath>
#include <limits>

int32_t Duration::ToFrames(uint32_t sampleRate) const {
    if (unit == Unit::Frames) {
        return frames;
    }
    double perSecond = unit == Unit::Seconds ? 1.0 : 0.001;
    double exact = amount * perSecond * static_cast<double>(sampleRate);
    // Negated so that NaN, which fails every ordered comparison, returns the minimum here and
    // never reaches lround.
    if (!(exact > -2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    if (!(exact < 2147483647.0)) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(std::lround(exact));
}
