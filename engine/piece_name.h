#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The width of a piece's number unless one is asked for: "_01" to "_99", then "_100" ...
constexpr int kPieceNumberDigits = 2;
// The name of piece `number` (from 1) of `path`: the path less everything from its last '.',
// then "_", the number with zeros in front up to `digits` digits, and ".wav". A path with no '.'
// is taken whole.
std::string PieceName(const std::string& path, int64_t number, int digits = kPieceNumberDigits);
// The digits of `largest` (1 for 0 to 9): numbered at that width every name of a run sorts by
// its number.
int PieceNumberWidth(int64_t largest);
// Whether `name` is a name that PieceName gives for `path` at some number and width: the same
// text up to the "_", one or more ASCII digits, then ".wav" and nothing else. `number` gets the
// number, INT64_MAX for one that does not fit.
bool IsPieceName(const std::string& path, const std::string& name, int64_t& number);
// Piece names are held in buffers of this size by the window program; a name that does not fit
// (511 bytes of text at most) is not shortened into some other file's name, and the piece fails.
constexpr size_t kPieceNameBufferSize = 512;
