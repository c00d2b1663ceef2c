#pragma once

#include <cstddef>
#include <cstdint>

// The values the choice of parameters is made with, each with its reason. Measured on the
// detection corpus (bench/detection) where nothing else is said.
namespace levels {

// The measure: the loudest frame of every 10 ms, and no more than this many of them, a few MiB.
constexpr double kWindowSeconds = 0.01;
constexpr int64_t kMostWindows = int64_t{1} << 19;

// A floor is one only where something rises this far above it; a recording that never does has
// no quiet part.
constexpr float kFloorDepthDb = 12.0f;
// The floor around a window: the quietest twentieth of the windows within this many seconds.
constexpr size_t kFloorReachSeconds = 6;
constexpr double kFloorFraction = 0.05;
// Below this a floor is digital silence, and levels are taken against this instead.
constexpr float kLowestFloorDb = -120.0f;
// Windows this far under the recording's typical floor are a room tone fading in or out.
constexpr float kFadeBelowFloorDb = 12.0f;
// A floor above this is a steady sound, not a room's tone.
constexpr float kLoudestRoomDb = -30.0f;

// The levels at which pauses are counted: digital silence, then every half dB from the quietest
// window to the loudest.
constexpr float kGridStepDb = 0.5f;
// Pauses that stop appearing over this many dB have all been found.
constexpr float kSettleDb = 4.0f;

// A burst between two pauses shorter than this (or than this part of the typical sound, where
// the sounds are long), whose peak stays this far under the sounds on either side, is a breath,
// lip noise or a click: no sound.
constexpr double kBurstSeconds = 0.4;
constexpr float kBurstOfSound = 0.25f;
constexpr float kBurstBelowDb = 12.0f;
// A stretch between pauses that rises less than this above the quiet on either side, under the
// sounds around it as a burst is, is the background swelling: no sound, however long.
constexpr float kBackgroundRiseDb = 12.0f;
// The part of a pause at either end where the thresholds of the sound beside it hold.
constexpr double kPauseEdgeSeconds = 0.15;
// Windows this far above the quiet parts count towards the level of the sound.
constexpr float kSoundAboveDb = 6.0f;
// The quiet parts' level: half the stretches a pause must stay below for the end duration stay
// below it. The median, so that the decaying tail of a note at a pause's start does not count.
constexpr double kQuietFraction = 0.5;

// A pause shorter than this after a sound may hold its tail all through: its room is taken no
// more than this above the room of the pause before the sound.
constexpr double kShortPauseSeconds = 1.0;
constexpr float kShortPauseRiseDb = 2.0f;

// A floor of at most this many steps of its format is judged by its steps, and an end threshold
// lies this far above the step.
constexpr float kFewSteps = 3.0f;
constexpr float kAboveStepDb = 0.05f;
// Where a sound sinks into the background, relative to the quiet parts, and the part of the
// background that rides on its tail; a start clear of the quiet, and a little above where a
// sound ends.
constexpr float kTailAboveQuietDb = -2.0f;
constexpr float kBackgroundOnTailDb = -4.0f;
// Where a sound sinks into the room of the pause before it, where that room was this much louder
// than the one after (a car that passed there).
constexpr float kTailAboveRoomBeforeDb = -1.5f;
constexpr float kRoomBeforeAboveDb = 1.0f;
constexpr float kStartAboveQuietDb = 3.0f;
constexpr float kStartMarginDb = 1.0f;
// A sound rises out of the room where most windows of a start hold lie this far above the room
// of the pause before it, and opens its piece there when it passes its start threshold within
// this time (a breathy onset, a consonant before the vowel, a bow's first stroke: longer than
// the quiet that ends a piece, which such a rise does not hold).
constexpr float kOnsetAboveRoomDb = 1.0f;
constexpr double kOnsetReachSeconds = 0.3;
// A release after speech (a quiet last syllable, the breath of a soft consonant) lies under the
// end threshold, which stays clear of the room's peaks, yet over nearly all the room: a piece runs
// on through every group of this many windows in a row that all stand this far over the room's
// upper windows (this quantile of them, judged from this many windows after the piece's end on,
// for this many), and no more than this far under the sound's peak. A stretch that still does
// after this many windows is a tail ringing on, not a release.
constexpr size_t kReleaseGroupWindows = 5;
constexpr float kReleaseAboveRoomDb = 4.0f;
constexpr double kReleaseRoomQuantile = 0.9;
constexpr size_t kReleaseRoomSkipWindows = 30;
constexpr size_t kReleaseRoomWindows = 100;
constexpr float kReleaseBelowPeakDb = 45.0f;
constexpr size_t kReleaseReachWindows = 30;
// The end threshold over a release: far under the level it stands over, so that the piece runs
// through it to its end.
constexpr float kReleaseLowBelowDb = 20.0f;
// The start threshold there lies this far under that level, so that the piece opens on the
// first frame of the window: the frames over the level alone may be fewer than the minimum of
// sound.
constexpr float kOnsetOpensBelowDb = 3.0f;
// Where the window of the rise passes the start threshold and the start hold from it passes it by
// this much, the piece opens there as it is, and the start threshold is left alone.
constexpr float kOnsetClearDb = 6.0f;
// A sound runs down to 50 dB below its peak and no further: lower is beyond hearing beside it.
constexpr float kSoundRangeDb = 50.0f;
// A background is measured by the level its frames stay under this often (a sound has sunk into
// it there, and no lower), judged from how far its window peaks spread between the lowest and
// the highest tenth, over at least this many windows; windows this far above the room of their
// pause are a breath or a click in it, not its background.
constexpr double kBackgroundQuantile = 0.999;
constexpr double kUpperTenth = 0.9;
constexpr size_t kFewestBackgroundWindows = 20;
constexpr float kAboveRoomDb = 6.0f;

// The gap that ends a piece: longer than the gaps inside a phrase (a quarter of a second),
// shorter than the pause between sentences.
constexpr double kEndSeconds = 0.26;
// Sound taken into a piece before its end is looked for, and of that the part that must be
// above the start threshold: a click of a few samples is not sound.
constexpr double kStartSeconds = 0.05;
constexpr double kMinSoundSeconds = 0.002;

// A slow tail (a string's, a bell's, a reverberant word's) is followed from its last window this
// far above the room while the mix, its level over this many windows, stays this far above the
// room's; what is left when the room is taken out is fitted with a line in dB. A tone's crests
// add to the background's nearly as amplitudes; where the levels lie this close to that line,
// the tail is a tone, else it is read as a noisy one (reverberation), whose power adds, closer
// to the room.
constexpr float kTailTopDb = 30.0f;
constexpr float kTailReliableDb = 8.0f;
constexpr double kTailToneAdding = 1.2;
constexpr double kTailToneSpreadDb = 0.5;
constexpr float kTailNoiseTopDb = 15.0f;
constexpr float kTailNoiseReliableDb = 3.0f;
constexpr double kTailNoiseAdding = 2.0;
constexpr size_t kTailSmoothWindows = 5;
// The line must span this many seconds, lie this close to the levels and fall between these
// rates: steeper tails end where a threshold finds them, flatter ones are no tails.
constexpr double kTailLeastSeconds = 0.2;
constexpr double kTailSpreadDb = 1.2;
constexpr double kTailFlattestDbPerSecond = 2.0;
constexpr double kTailSteepestDbPerSecond = 50.0;
// A tail ends where its clean level meets the background's frames above which one in a thousand
// lies; the spread of its windows' peaks under their median, at this quantile, tells how many
// independent frames a window holds.
constexpr double kRareFrame = 0.999;
constexpr double kRareSpreadFraction = 0.1;
// Up to its end the tail is cut with an end threshold this far under the background's quiet
// windows (this quantile of them), which it and the background never stay under for long.
constexpr double kTailQuietFraction = 0.05;
constexpr float kTailBelowQuietDb = 3.0f;

} // namespace levels
