/*
 * Parses MP4 boxes out of memory buffers into plain structs. Container walks go through
 * ForEachIsoChild, which takes each header from ReadIsoBoxHeader, while FieldReader picks the
 * fields out of a single box. A movie is read before its fragments, because ReadIsoFragment takes
 * per-track defaults from the IsoMovie that ReadIsoMovie filled. Within a fragment, defaults go
 * from trex to tfhd to the runs, and a tally shared by the runs gives the durations. IsoLayoutOf
 * walks the top-level boxes itself, since there a box may run past the bytes at hand.
 */
#include "media/iso_boxes.h"

#include "util/byte_codec.h"

namespace {

uint64_t GetBE64At(const uint8_t *p) {
  // The high half is widened before the shift, so its bits are not lost.
  return (static_cast<uint64_t>(GetBE32(p)) << 32) | GetBE32(p + 4);
}

// Box types are four characters of text ('©' starts the metadata ones).
bool IsTypeText(const uint8_t *p) {
  for (int i = 0; i < 4; ++i) {
    // 0xA9 lies above the printable ASCII range and so needs its own exception.
    if ((p[i] < 0x20 || p[i] > 0x7E) && p[i] != 0xA9) return false;
  }
  return true;
}

// A reader of a full box's fields, bounds checked: every read past the end
// answers 0 and marks the reader failed.
class FieldReader {
 public:
  FieldReader(const uint8_t *data, size_t size) : data(data), size(size) {}
  uint32_t U32() {
    if (at + 4 > size) return Fail();
    const uint32_t value = GetBE32(data + at);
    at += 4;
    return value;
  }
  uint64_t U64() {
    if (at + 8 > size) return Fail();
    const uint64_t value = GetBE64At(data + at);
    at += 8;
    return value;
  }
  // A skip past the end fails like a read does, so callers can chain reads and skips and test Ok()
  // once at the end.
  void Skip(size_t bytes) {
    if (at + bytes > size) Fail();
    else at += bytes;
  }
  bool Ok() const { return ok; }

 private:
  uint32_t Fail() {
    ok = false;
    // Moving to the end makes later reads fail too, so no field is taken from a wrong position
    // after a failure.
    at = size;
    return 0;
  }
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool ok = true;
};

// Adds one trak to the movie. A missing or truncated mdhd or hdlr only leaves its field at 0, but
// a track without a usable id is dropped.
void ReadTrack(const uint8_t *payload, size_t size, IsoMovie *movie) {
  IsoTrack track;
  const uint8_t *box = nullptr;
  size_t bytes = 0;
  if (FindIsoChild(payload, size, IsoType("tkhd"), &box, &bytes)) {
    FieldReader tkhd(box, bytes);
    const uint32_t version = tkhd.U32() >> 24;
    // Version 1 stores two 8-byte times, hence 16 bytes; otherwise they are two 4-byte times,
    // hence 8.
    tkhd.Skip(version == 1 ? 16 : 8);  // creation and modification times
    track.id = tkhd.U32();
    if (!tkhd.Ok()) track.id = 0;
  }
  const uint8_t *mdia = nullptr;
  size_t mdiaBytes = 0;
  if (FindIsoChild(payload, size, IsoType("mdia"), &mdia, &mdiaBytes)) {
    if (FindIsoChild(mdia, mdiaBytes, IsoType("mdhd"), &box, &bytes)) {
      FieldReader mdhd(box, bytes);
      const uint32_t version = mdhd.U32() >> 24;
      mdhd.Skip(version == 1 ? 16 : 8);
      track.timeScale = mdhd.U32();
      if (!mdhd.Ok()) track.timeScale = 0;
    }
    if (FindIsoChild(mdia, mdiaBytes, IsoType("hdlr"), &box, &bytes)) {
      FieldReader hdlr(box, bytes);
      hdlr.Skip(8);  // version, flags, pre_defined
      track.handler = hdlr.U32();
      if (!hdlr.Ok()) track.handler = 0;
    }
  }
  // Id 0 means "none" here and in VideoTrack(), so such a track must not enter the list.
  if (track.id != 0) movie->tracks.push_back(track);
}

// Copies each trex onto the tracks already in `movie`, so the trak boxes must have been read
// first; a trex that matches no track has no effect.
void ReadTrackDefaults(const uint8_t *payload, size_t size, IsoMovie *movie) {
  ForEachIsoChild(payload, size, [movie](uint32_t type, const uint8_t *body, size_t bytes) {
    if (type != IsoType("trex")) return;
    FieldReader trex(body, bytes);
    trex.Skip(4);
    const uint32_t id = trex.U32();
    trex.Skip(4);  // sample description index
    const uint32_t duration = trex.U32();
    const uint32_t sampleSize = trex.U32();
    const uint32_t flags = trex.U32();
    // The check precedes the loop so that a truncated trex leaves the tracks without half-read
    // defaults.
    if (!trex.Ok()) return;
    for (IsoTrack &track : movie->tracks) {
      if (track.id != id) continue;
      track.hasDefaults = true;
      track.defaultDuration = duration;
      track.defaultSize = sampleSize;
      track.defaultFlags = flags;
    }
  });
}

// tfhd flags and trun flags: which optional fields are present.
constexpr uint32_t kTfhdBaseDataOffset = 0x01;
constexpr uint32_t kTfhdDescriptionIndex = 0x02;
constexpr uint32_t kTfhdDefaultDuration = 0x08;
constexpr uint32_t kTfhdDefaultSize = 0x10;
constexpr uint32_t kTfhdDefaultFlags = 0x20;
// The two low trun bits announce fields that stand once, before the samples; the four from 0x100
// up announce fields repeated for each sample, in the order of their bits.
constexpr uint32_t kTrunDataOffset = 0x01;
constexpr uint32_t kTrunFirstFlags = 0x04;
constexpr uint32_t kTrunDuration = 0x100;
constexpr uint32_t kTrunSize = 0x200;
constexpr uint32_t kTrunFlags = 0x400;
constexpr uint32_t kTrunCompositionOffset = 0x800;

// The defaults a traf's runs fall back on.
struct RunDefaults {
  bool hasDuration = false;
  uint32_t duration = 0;
  bool hasFlags = false;
  uint32_t flags = 0;
};

// The runs of one traf add up: samples, the first one's flags, and every
// duration (`total`) with the last one's (`last`).
struct RunTally {
  uint64_t total = 0;
  uint32_t last = 0;
};

// Adds one trun to the traf's running state. `track` and `tally` carry over from run to run, so
// `track->samples == 0` marks the first sample of the whole traf, not of this run.
void ReadRun(const uint8_t *body, size_t bytes, const RunDefaults &defaults, IsoTrackFragment *track,
             RunTally *tally) {
  FieldReader trun(body, bytes);
  // The top byte is the box version; the mask leaves the 24 flag bits.
  const uint32_t flags = trun.U32() & 0xFFFFFF;
  const uint32_t count = trun.U32();
  if (flags & kTrunDataOffset) trun.Skip(4);
  const bool firstGiven = (flags & kTrunFirstFlags) != 0;
  const uint32_t firstFlags = firstGiven ? trun.U32() : 0;
  // An empty run returns before touching anything, so the tally's last duration still belongs to
  // the last real sample.
  if (!trun.Ok() || count == 0) return;
  if ((flags & (kTrunDuration | kTrunSize | kTrunFlags | kTrunCompositionOffset)) == 0) {
    // Samples without fields of their own: all of them at once.
    if (track->samples == 0 && (firstGiven || defaults.hasFlags)) {
      track->flagsKnown = true;
      track->firstFlags = firstGiven ? firstFlags : defaults.flags;
    }
    // Multiplying avoids a loop over a count that no bytes in the box back up; the cast keeps the
    // product in 64 bits.
    tally->total += static_cast<uint64_t>(count) * defaults.duration;
    tally->last = defaults.duration;
    track->samples += count;
    return;
  }
  // Each sample has fields: the count is bounded by the box's bytes.
  for (uint32_t i = 0; i < count; ++i) {
    // Fields must be consumed in this order even when unused. With flags 0x301, the data offset is
    // followed by 8 bytes a sample: a duration that is read and a size that is skipped.
    const uint32_t duration = (flags & kTrunDuration) ? trun.U32() : defaults.duration;
    if (flags & kTrunSize) trun.Skip(4);
    const uint32_t sampleFlags = (flags & kTrunFlags) ? trun.U32() : 0;
    if (flags & kTrunCompositionOffset) trun.Skip(4);
    // A sample cut off by the box's end is not counted; the ones before it stay.
    if (!trun.Ok()) break;
    if (track->samples == 0) {
      // The first sample's flags: its own, else the run's, else the
      // defaults (tfhd, then trex).
      if (firstGiven) {
        track->flagsKnown = true;
        track->firstFlags = firstFlags;
      } else if (flags & kTrunFlags) {
        track->flagsKnown = true;
        track->firstFlags = sampleFlags;
      } else if (defaults.hasFlags) {
        track->flagsKnown = true;
        track->firstFlags = defaults.flags;
      }
    }
    tally->total += duration;
    tally->last = duration;
    ++track->samples;
  }
}

// Appends one traf to `out`. A traf without a complete tfhd is left out, while one without tfdt or
// trun is still added, with hasDecodeTime false or zero samples.
void ReadTrackFragment(const uint8_t *payload, size_t size, const IsoMovie &movie, IsoFragment *out) {
  const uint8_t *box = nullptr;
  size_t bytes = 0;
  if (!FindIsoChild(payload, size, IsoType("tfhd"), &box, &bytes)) return;
  FieldReader tfhd(box, bytes);
  const uint32_t flags = tfhd.U32() & 0xFFFFFF;
  IsoTrackFragment track;
  track.trackId = tfhd.U32();
  if (!tfhd.Ok()) return;
  // Only a track's first traf in a fragment is followed.
  if (out->Track(track.trackId) != nullptr) return;
  RunDefaults defaults;
  // The trex values go in first so that the tfhd fields read below can override them one by one.
  if (const IsoTrack *known = movie.Track(track.trackId); known != nullptr && known->hasDefaults) {
    defaults.hasDuration = true;
    defaults.duration = known->defaultDuration;
    defaults.hasFlags = true;
    defaults.flags = known->defaultFlags;
  }
  // The optional fields lie in the order of their flag bits, so those not wanted must still be
  // skipped to reach the later ones.
  if (flags & kTfhdBaseDataOffset) tfhd.Skip(8);
  if (flags & kTfhdDescriptionIndex) tfhd.Skip(4);
  if (flags & kTfhdDefaultDuration) {
    defaults.hasDuration = true;
    defaults.duration = tfhd.U32();
  }
  if (flags & kTfhdDefaultSize) tfhd.Skip(4);
  if (flags & kTfhdDefaultFlags) {
    defaults.hasFlags = true;
    defaults.flags = tfhd.U32();
  }
  if (!tfhd.Ok()) return;
  RunTally tally;
  ForEachIsoChild(payload, size, [&](uint32_t type, const uint8_t *body, size_t bodyBytes) {
    if (type == IsoType("tfdt")) {
      FieldReader tfdt(body, bodyBytes);
      const uint32_t version = tfdt.U32() >> 24;
      // Version 1 holds a 64-bit time, others a 32-bit one.
      const uint64_t time = version == 1 ? tfdt.U64() : tfdt.U32();
      if (tfdt.Ok()) {
        track.hasDecodeTime = true;
        track.decodeTime = time;
      }
    } else if (type == IsoType("trun")) {
      ReadRun(body, bodyBytes, defaults, &track, &tally);
    }
  });
  // Durations 1000, 1000 and 500 give a total of 2500 and a last of 500, so the last sample starts
  // at 2000. The test for zero samples keeps an empty traf at 0.
  track.lastDecodeOffset = track.samples != 0 ? tally.total - tally.last : 0;
  track.duration = tally.total;
  out->tracks.push_back(track);
}

}  // namespace

// `out` is written only when the answer is kBox. Eight bytes are needed before the type can be
// judged, so shorter input is kShort whatever it holds.
IsoHeaderRead ReadIsoBoxHeader(const uint8_t *data, size_t size, IsoBoxHeader *out) {
  if (size < 8) return IsoHeaderRead::kShort;
  const uint32_t small = GetBE32(data);
  if (!IsTypeText(data + 4)) return IsoHeaderRead::kInvalid;
  IsoBoxHeader header;
  header.type = GetBE32(data + 4);
  header.headerBytes = 8;
  if (small == 1) {
    if (size < 16) return IsoHeaderRead::kShort;
    header.headerBytes = 16;
    header.size = GetBE64At(data + 8);
    // The 64-bit size counts its own 16-byte header; a smaller one would make the body length
    // computed from it wrap below zero.
    if (header.size < 16) return IsoHeaderRead::kInvalid;
  } else if (small == 0) {
    header.toEnd = true;
  } else if (small < 8) {
    return IsoHeaderRead::kInvalid;
  } else {
    header.size = small;
  }
  *out = header;
  return IsoHeaderRead::kBox;
}

// The walk has no early exit, so `found` makes later boxes of the same type leave the first match
// in place. Without a match the output pointers keep their old values.
bool FindIsoChild(const uint8_t *payload, size_t size, uint32_t type, const uint8_t **child, size_t *childBytes) {
  bool found = false;
  ForEachIsoChild(payload, size, [&](uint32_t childType, const uint8_t *body, size_t bytes) {
    if (found || childType != type) return;
    found = true;
    *child = body;
    *childBytes = bytes;
  });
  return found;
}

// The pointer refers into `tracks`, so it must not be kept across a change to that vector.
const IsoTrack *IsoMovie::Track(uint32_t id) const {
  for (const IsoTrack &track : tracks) {
    if (track.id == id) return &track;
  }
  return nullptr;
}

uint32_t IsoMovie::VideoTrack() const {
  for (const IsoTrack &track : tracks) {
    if (track.handler == IsoType("vide")) return track.id;
  }
  return 0;
}

bool ReadIsoMovie(const uint8_t *payload, size_t size, IsoMovie *out) {
  IsoMovie movie;
  const uint8_t *mvex = nullptr;
  size_t mvexBytes = 0;
  ForEachIsoChild(payload, size, [&](uint32_t type, const uint8_t *body, size_t bytes) {
    if (type == IsoType("trak")) ReadTrack(body, bytes, &movie);
    // Only the position is noted here, because the mvex may come before a trak and its defaults
    // need the complete track list.
    if (type == IsoType("mvex") && mvex == nullptr) {
      mvex = body;
      mvexBytes = bytes;
    }
  });
  if (mvex != nullptr) {
    movie.fragmented = true;
    ReadTrackDefaults(mvex, mvexBytes, &movie);
  }
  *out = movie;
  return !movie.tracks.empty();
}

const IsoTrackFragment *IsoFragment::Track(uint32_t id) const {
  for (const IsoTrackFragment &track : tracks) {
    if (track.trackId == id) return &track;
  }
  return nullptr;
}

// `out` is replaced even when the answer is false. Either a readable mfhd or one accepted traf is
// enough for true.
bool ReadIsoFragment(const uint8_t *payload, size_t size, const IsoMovie &movie, IsoFragment *out) {
  IsoFragment fragment;
  bool sequence = false;
  ForEachIsoChild(payload, size, [&](uint32_t type, const uint8_t *body, size_t bytes) {
    if (type == IsoType("mfhd")) {
      FieldReader mfhd(body, bytes);
      mfhd.Skip(4);
      fragment.sequence = mfhd.U32();
      sequence = mfhd.Ok();
    } else if (type == IsoType("traf")) {
      ReadTrackFragment(body, bytes, movie, &fragment);
    }
  });
  *out = fragment;
  return sequence || !fragment.tracks.empty();
}

std::vector<size_t> IsoBaseDataOffsetFields(const uint8_t *payload, size_t size) {
  std::vector<size_t> fields;
  ForEachIsoChild(payload, size, [&](uint32_t type, const uint8_t *traf, size_t trafBytes) {
    if (type != IsoType("traf")) return;
    const uint8_t *tfhd = nullptr;
    size_t tfhdBytes = 0;
    // The base data offset follows 4 bytes of version and flags and 4 of track id, so it starts at
    // 8 and needs a tfhd body of at least 16 bytes.
    if (!FindIsoChild(traf, trafBytes, IsoType("tfhd"), &tfhd, &tfhdBytes) || tfhdBytes < 16) return;
    if ((GetBE32(tfhd) & kTfhdBaseDataOffset) != 0) fields.push_back(static_cast<size_t>(tfhd + 8 - payload));
  });
  return fields;
}

// Walks the top-level boxes after ftyp until one of them settles the layout. An ftyp that is
// open-ended or above 4096 bytes counts as no MP4.
IsoLayout IsoLayoutOf(const uint8_t *data, size_t size) {
  IsoBoxHeader header;
  if (ReadIsoBoxHeader(data, size, &header) != IsoHeaderRead::kBox || header.type != IsoType("ftyp") ||
      header.toEnd || header.size > 4096) {
    return IsoLayout::kNotIso;
  }
  // This may already lie past the buffer; the loop is then skipped and the answer is kUndecided.
  size_t at = static_cast<size_t>(header.size);
  while (at < size) {
    if (ReadIsoBoxHeader(data + at, size - at, &header) != IsoHeaderRead::kBox) return IsoLayout::kUndecided;
    if (header.type == IsoType("moov")) {
      // A moov larger than the bytes seen is read as far as it goes: its
      // mvex, when it has one, follows the tracks, which a fragmented file
      // keeps small.
      const size_t body = at + header.headerBytes;
      if (body > size) return IsoLayout::kUndecided;
      const uint64_t whole = header.toEnd ? size - at : header.size;
      // With a moov of 1000 bytes at 24, an 8-byte header and 500 bytes in hand, the body starts
      // at 32 and min(992, 468) = 468 bytes are searched. The check on `body` above keeps `size -
      // body` from wrapping.
      const size_t seen = whole - header.headerBytes < size - body ? static_cast<size_t>(whole - header.headerBytes)
                                                                   : size - body;
      const uint8_t *mvex = nullptr;
      size_t mvexBytes = 0;
      if (FindIsoChild(data + body, seen, IsoType("mvex"), &mvex, &mvexBytes)) return IsoLayout::kFragmented;
      return IsoLayout::kProgressive;
    }
    // Media data before any movie header: the moov comes at the end.
    if (header.type == IsoType("mdat")) return IsoLayout::kProgressive;
    if (header.type == IsoType("moof")) return IsoLayout::kUndecided;
    if (header.toEnd) return IsoLayout::kUndecided;
    // The next header lies beyond the bytes in hand. Past this test the size fits in the buffer,
    // so the cast below loses nothing.
    if (header.size > size - at) return IsoLayout::kUndecided;
    at += static_cast<size_t>(header.size);
  }
  return IsoLayout::kUndecided;
}
