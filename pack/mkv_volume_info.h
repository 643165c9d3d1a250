// What a Matroska volume says of itself: the Duration in its Info and the
// DURATION tags of its Tags. A volume of a cut set gets its own Duration;
// the DURATION tags, which a muxer writes for the whole stream, are made
// Voids, since a volume's own value would be its tracks' end times from the
// stream's start, which no later volume starts at (its Info's Duration is
// what players read). Each function rewrites a whole element (its id, size
// and body) as bytes, and keeps the CRC-32 an element holds as its first
// child right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A Duration element: a 2-byte id, a 1-byte size, an 8-byte float.
constexpr size_t kMkvDurationElementBytes = 11;

// Sets the CRC-32 an element holds as its first child to that of the rest
// of its body; nothing when it holds none.
void RefreshEbmlCrc(std::vector<uint8_t> &element);

// Info with room for a Duration: a Void of kMkvDurationElementBytes as its
// last child, its size field 8 bytes wide. Empty when Info cannot be read
// or has a Duration already.
std::vector<uint8_t> InfoWithDurationRoom(const std::vector<uint8_t> &info);

// Writes `duration` (in TimestampScale units) into Info's Duration, or
// into a Void child that can hold a Duration element; false when Info has
// neither (it is then unchanged).
bool SetInfoDuration(std::vector<uint8_t> &info, double duration);

// The value of Info's Duration (-1 when it has none).
double InfoDurationOf(const std::vector<uint8_t> &info);

// The TimestampScale of an Info element (1000000 when it names none).
uint64_t TimestampScaleOf(const std::vector<uint8_t> &info);

// Makes every SimpleTag named DURATION of a Tags element a Void of its
// size; false when it holds none.
bool VoidDurationTags(std::vector<uint8_t> &tags);
