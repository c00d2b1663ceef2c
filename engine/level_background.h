#pragma once

#include <vector>

// What a background's window peaks tell of its frames.
namespace levels {

// The level in dB that the background's frames stay under 999 times in 1000, from the peaks of
// its windows (dB, reordered). A noise's window peak is the largest of its frames there: how far
// the peaks spread tells how many of those frames move independently (many for hiss, a few for
// rumble, whose frames follow each other), and that how far the top frames lie above the
// typical peak. NaN for too few windows.
float BackgroundFrameLevel(std::vector<float>& windows);

} // namespace levels
