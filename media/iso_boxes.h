// Boxes of the ISO base media file format (MP4): box headers, the children
// of a container, and the few fields a fragmented file is followed by. The
// readers decide nothing; every one checks its bounds and answers false (or
// a default) for bytes that are not what they claim.
//
//   box header    32-bit size + type; size 1: a 64-bit size follows;
//                 size 0: the box runs to the end of the file
//   moov          trak (tkhd track id, mdia/mdhd time scale, mdia/hdlr
//                 handler), mvex (trex defaults per track)
//   moof          mfhd sequence number; traf: tfhd (track id, defaults),
//                 tfdt (base decode time), trun (samples, their flags and
//                 durations)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A four-character box type as its big-endian number.
constexpr uint32_t IsoType(const char (&text)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint8_t>(text[3]);
}

struct IsoBoxHeader {
  uint32_t type = 0;
  uint32_t headerBytes = 0;  // 8, or 16 with a 64-bit size
  uint64_t size = 0;         // the whole box, its header included; 0 with toEnd
  bool toEnd = false;        // size 0: the box runs to the end of the file
};

enum class IsoHeaderRead {
  kBox,      // a header was read
  kShort,    // the bytes end inside the header
  kInvalid,  // no box header: a size below its own header, or a type that is no text
};

// The header of the box at `data` (`size` bytes available).
IsoHeaderRead ReadIsoBoxHeader(const uint8_t *data, size_t size, IsoBoxHeader *out);

// The first child of type `type` among the boxes of a container's payload;
// false when there is none. A child whose size runs past the payload ends the
// walk (a lying size hides nothing behind it).
bool FindIsoChild(const uint8_t *payload, size_t size, uint32_t type, const uint8_t **child, size_t *childBytes);

// Calls `visit(type, body, bodyBytes)` for every whole child of a container's
// payload, in order; stops where a child's size does not fit.
template <typename Visit>
void ForEachIsoChild(const uint8_t *payload, size_t size, Visit visit) {
  size_t at = 0;
  while (at < size) {
    IsoBoxHeader header;
    if (ReadIsoBoxHeader(payload + at, size - at, &header) != IsoHeaderRead::kBox) return;
    const uint64_t boxBytes = header.toEnd ? size - at : header.size;
    if (boxBytes > size - at) return;
    visit(header.type, payload + at + header.headerBytes, static_cast<size_t>(boxBytes - header.headerBytes));
    at += static_cast<size_t>(boxBytes);
  }
}

// A sample's flags (trun, tfhd, trex): whether it is a sync sample.
constexpr uint32_t kIsoSampleNonSync = 0x00010000;
inline bool IsIsoSyncSample(uint32_t flags) { return (flags & kIsoSampleNonSync) == 0; }

struct IsoTrack {
  uint32_t id = 0;
  uint32_t handler = 0;    // 'vide', 'soun', ...
  uint32_t timeScale = 0;  // mdhd, 0 when unknown
  bool hasDefaults = false;  // a trex for the track
  uint32_t defaultDuration = 0;
  uint32_t defaultFlags = 0;
  uint32_t defaultSize = 0;
};

struct IsoMovie {
  bool fragmented = false;  // mvex present
  std::vector<IsoTrack> tracks;
  // The track of `id`, null for none.
  const IsoTrack *Track(uint32_t id) const;
  // The first video track's id, 0 for none.
  uint32_t VideoTrack() const;
};

// The facts of a moov box's payload; false when it has no track.
bool ReadIsoMovie(const uint8_t *payload, size_t size, IsoMovie *out);

// One track's part of a movie fragment (its first traf's runs, with the
// tfhd and trex defaults applied).
struct IsoTrackFragment {
  uint32_t trackId = 0;
  uint32_t samples = 0;
  bool flagsKnown = false;     // the first sample's flags were given somewhere
  uint32_t firstFlags = 0;
  bool hasDecodeTime = false;  // tfdt
  uint64_t decodeTime = 0;
  // The decode time of the last sample after the first (durations summed);
  // exact when every duration was given.
  uint64_t lastDecodeOffset = 0;
  // Every sample's duration summed: how long the fragment lasts.
  uint64_t duration = 0;
};

struct IsoFragment {
  uint32_t sequence = 0;  // mfhd
  std::vector<IsoTrackFragment> tracks;
  const IsoTrackFragment *Track(uint32_t id) const;
};

// The facts of a moof box's payload; `movie` gives the trex defaults. False
// when it holds no mfhd and no traf.
bool ReadIsoFragment(const uint8_t *payload, size_t size, const IsoMovie &movie, IsoFragment *out);

// Where each traf's tfhd carries an explicit base data offset (an absolute
// file position, 8 bytes big-endian), as offsets into the moof payload.
std::vector<size_t> IsoBaseDataOffsetFields(const uint8_t *payload, size_t size);

// How the first bytes of a file lay out its movie.
enum class IsoLayout {
  kNotIso,       // no ftyp first
  kFragmented,   // ftyp, then a moov with mvex
  kProgressive,  // ftyp, then a moov without mvex, or the media data first
  kUndecided,    // the bytes end before the moov or the media data
};
IsoLayout IsoLayoutOf(const uint8_t *data, size_t size);
