// What an HLS playlist needs of fragmented MP4 volumes: the initialization
// segment each volume opens with (its bytes from the start through the
// moov: ftyp, moov and what lies between), which the playlist names as the
// volume's map, the rest being its media; and whether the stream's
// fragments find their data by file position (explicit tfhd base data
// offsets), which no player reading a byte range after a map can follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of `file`'s initialization segment; 0 when the file cannot be
// read or holds no moov among its first top-level boxes.
int64_t InitSegmentBytes(const std::string &file);

// Whether the first movie fragment among a stream's first `size` bytes
// gives a traf an explicit base data offset (false when no whole moof is
// in them).
bool FragmentsUseFilePositions(const uint8_t *data, size_t size);
