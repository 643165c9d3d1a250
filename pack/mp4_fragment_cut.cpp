/*
 * Divides or shortens an MP4 fragment, a moof with the mdat behind it, at a stream position inside
 * the mdat. Read must succeed first: it turns the moof into lists of boxes and samples, giving
 * each sample its absolute position, and the other methods work from these lists alone. Divide
 * rewrites the first part in place and builds a new moof and mdat header for the rest, while Trim
 * only shortens. Both rebuild the kept boxes, check that they fit the old moof, and only then
 * touch the caller's buffers.
 */
#include "pack/mp4_fragment_cut.h"

#include <cstring>

#include "util/byte_codec.h"

namespace {

// tfhd and trun flags: which optional fields are present.
constexpr uint32_t kBaseDataOffset = 0x01;
constexpr uint32_t kDescriptionIndex = 0x02;
constexpr uint32_t kDefaultDuration = 0x08;
constexpr uint32_t kDefaultSize = 0x10;
constexpr uint32_t kDefaultFlags = 0x20;
// This flag and the next add no field to the box; they only change how it is read.
constexpr uint32_t kDurationIsEmpty = 0x010000;
constexpr uint32_t kDefaultBaseIsMoof = 0x020000;
// The trun has a flag set of its own, so 0x01 means a different field here than in tfhd.
constexpr uint32_t kRunDataOffset = 0x01;
constexpr uint32_t kRunFirstFlags = 0x04;
constexpr uint32_t kRunDuration = 0x100;
constexpr uint32_t kRunSize = 0x200;
constexpr uint32_t kRunFlags = 0x400;
constexpr uint32_t kRunComposition = 0x800;
// Samples of one run followed at most (a run of defaults only names its
// count, which need not be true).
constexpr uint32_t kRunSampleLimit = 1u << 20;

// Reads big-endian fields in sequence. A read past the end returns 0 and leaves the reader failed
// for good, so callers can read several fields and ask Ok() once before relying on them.
class Fields {
 public:
  Fields(const uint8_t *data, size_t size) : data(data), size(size) {}
  uint32_t U32() {
    if (at + 4 > size) {
      ok = false;
      return 0;
    }
    at += 4;
    return GetBE32(data + at - 4);
  }
  uint64_t U64() {
    // The high half is read in a statement of its own, because the order of two calls within one
    // expression is not fixed.
    const uint64_t high = U32();
    return (high << 32) | U32();
  }
  bool Ok() const { return ok; }

 private:
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool ok = true;
};

void Append32(std::vector<uint8_t> &out, uint32_t value) {
  out.resize(out.size() + 4);
  PutBE32(out.data() + out.size() - 4, value);
}

// Opens a box: its size is set by CloseBox.
size_t OpenBox(std::vector<uint8_t> &out, const char (&type)[5]) {
  const size_t at = out.size();
  Append32(out, 0);
  out.insert(out.end(), type, type + 4);
  return at;
}

// The size counts from the box's own first byte, header included, so nested boxes must be closed
// before the one around them.
void CloseBox(std::vector<uint8_t> &out, size_t at) { PutBE32(out.data() + at, static_cast<uint32_t>(out.size() - at)); }

// The order of the fields is the one ReadTraf reads them in, and the flags must be those written
// in the trun's head, or the entries would be misread.
void AppendEntry(std::vector<uint8_t> &out, uint32_t runFlags, uint32_t duration, uint32_t size, uint32_t flags,
                 uint32_t composition) {
  if (runFlags & kRunDuration) Append32(out, duration);
  if (runFlags & kRunSize) Append32(out, size);
  if (runFlags & kRunFlags) Append32(out, flags);
  if (runFlags & kRunComposition) Append32(out, composition);
}

}  // namespace

// Parses the moof into children and trafs, replacing what an earlier call left. After a false
// return the lists may be partly filled and must not be used.
bool CMp4FragmentCut::Read(const uint8_t *moof, size_t moofBytes, uint64_t moofAt, const IsoBoxHeader &mdat,
                           uint64_t mdatAt, const IsoMovie &movie) {
  children.clear();
  trafs.clear();
  IsoBoxHeader box;
  // The buffer must hold exactly this one box, because moofSize later decides how much room the
  // rewritten content has.
  if (ReadIsoBoxHeader(moof, moofBytes, &box) != IsoHeaderRead::kBox || box.toEnd || box.size != moofBytes) return false;
  if (mdat.toEnd || mdat.type != IsoType("mdat")) return false;
  moofStart = moofAt;
  moofSize = moofBytes;
  moofHeaderBytes = box.headerBytes;
  mdatStart = mdatAt;
  mdatHeaderBytes = mdat.headerBytes;
  mdatEnd = mdatAt + mdat.size;
  bool ok = true;
  // Where the data of the last run read ended, carried from one traf to the next for those that
  // state no base of their own.
  uint64_t next = moofAt;
  size_t at = box.headerBytes;
  while (ok && at < moofBytes) {
    IsoBoxHeader child;
    if (ReadIsoBoxHeader(moof + at, moofBytes - at, &child) != IsoHeaderRead::kBox || child.toEnd ||
        child.size > moofBytes - at) {
      return false;
    }
    Part part;
    part.type = child.type;
    if (child.type == IsoType("traf")) {
      // For a child of the moof this indexes trafs; for a part of a traf the same field indexes
      // its runs. A negative value marks a box that is copied as it stands.
      part.run = static_cast<int>(trafs.size());
      ok = ReadTraf(moof + at + child.headerBytes, static_cast<size_t>(child.size - child.headerBytes), trafs.empty(),
                    movie, &next);
    } else {
      part.box.assign(moof + at, moof + at + child.size);
    }
    children.push_back(std::move(part));
    at += static_cast<size_t>(child.size);
  }
  return ok && !trafs.empty();
}

// Resolves each sample's defaults and position while reading, so later steps need not look at the
// movie's track defaults again. It fails on boxes it could not divide correctly, which makes Read
// fail as a whole.
bool CMp4FragmentCut::ReadTraf(const uint8_t *body, size_t size, bool first, const IsoMovie &movie, uint64_t *next) {
  Traf traf;
  const IsoTrack *known = nullptr;
  bool ok = true;
  bool tfhdSeen = false;
  uint64_t base = 0;
  size_t at = 0;
  while (ok && at < size) {
    IsoBoxHeader child;
    if (ReadIsoBoxHeader(body + at, size - at, &child) != IsoHeaderRead::kBox || child.toEnd ||
        child.size > size - at) {
      return false;
    }
    const uint8_t *payload = body + at + child.headerBytes;
    const size_t payloadBytes = static_cast<size_t>(child.size - child.headerBytes);
    Part part;
    part.type = child.type;
    if (child.type == IsoType("tfhd")) {
      Fields tfhd(payload, payloadBytes);
      traf.tfhdFlags = tfhd.U32() & 0xFFFFFF;
      traf.trackId = tfhd.U32();
      known = movie.Track(traf.trackId);
      if (known != nullptr && known->hasDefaults) {
        // The track's defaults go in first, so that the values the tfhd states override them
        // below.
        traf.defaultDuration = known->defaultDuration;
        traf.defaultSize = known->defaultSize;
        traf.defaultFlags = known->defaultFlags;
      }
      // The base: an explicit one (a stream position, as the file was
      // written), the moof, or for a later traf where the last one's data
      // ended.
      base = (first || (traf.tfhdFlags & kDefaultBaseIsMoof)) ? moofStart : *next;
      if (traf.tfhdFlags & kBaseDataOffset) base = tfhd.U64();
      if (traf.tfhdFlags & kDescriptionIndex) traf.descriptionIndex = tfhd.U32();
      if (traf.tfhdFlags & kDefaultDuration) traf.defaultDuration = tfhd.U32();
      if (traf.tfhdFlags & kDefaultSize) traf.defaultSize = tfhd.U32();
      if (traf.tfhdFlags & kDefaultFlags) traf.defaultFlags = tfhd.U32();
      // A second tfhd is refused, as it would change the base and defaults under runs already
      // read.
      ok = tfhd.Ok() && !tfhdSeen && (traf.tfhdFlags & kDurationIsEmpty) == 0;
      tfhdSeen = true;
      part.box.assign(body + at, body + at + child.size);
    } else if (child.type == IsoType("tfdt")) {
      Fields tfdt(payload, payloadBytes);
      const uint32_t version = tfdt.U32() >> 24;
      // Version 1 holds a 64-bit time, other versions a 32-bit one.
      traf.decodeTime = version == 1 ? tfdt.U64() : tfdt.U32();
      traf.hasDecodeTime = tfdt.Ok();
      ok = tfdt.Ok();
      part.box.assign(body + at, body + at + child.size);
    } else if (child.type == IsoType("trun")) {
      Fields trun(payload, payloadBytes);
      Run run;
      // The version in the top byte is kept with the flags. Written back unchanged, it preserves
      // whether composition offsets are signed.
      run.flags = trun.U32();
      const uint32_t count = trun.U32();
      // Without an offset of its own, the first run starts at the base and a later one where the
      // run before it ended.
      uint64_t dataAt = traf.runs.empty() ? base : *next;
      if (run.flags & kRunDataOffset) {
        run.dataOffset = trun.U32();
        // The offset is signed: 0xFFFFFFF0 means 16 bytes before the base, so it is sign-extended
        // before being added.
        dataAt = base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(run.dataOffset)));
      }
      run.firstFlagsGiven = (run.flags & kRunFirstFlags) != 0;
      if (run.firstFlagsGiven) run.firstFlags = trun.U32();
      // A trun ahead of the tfhd fails, since base and defaults would not be known yet. The count
      // is checked before the loop, so a false one cannot make the list grow without bound.
      ok = tfhdSeen && trun.Ok() && count <= kRunSampleLimit;
      for (uint32_t i = 0; ok && i < count; ++i) {
        Sample sample;
        sample.duration = (run.flags & kRunDuration) ? trun.U32() : traf.defaultDuration;
        sample.size = (run.flags & kRunSize) ? trun.U32() : traf.defaultSize;
        // Flags per sample win over the run's first-sample flags, and these over the default,
        // which applies from the second sample on.
        sample.flags = (run.flags & kRunFlags) ? trun.U32() : (i == 0 && run.firstFlagsGiven ? run.firstFlags : traf.defaultFlags);
        if (run.flags & kRunComposition) sample.composition = trun.U32();
        sample.at = dataAt;
        dataAt += sample.size;
        // Every sample lies inside the mdat that follows.
        ok = trun.Ok() && sample.at >= mdatStart + mdatHeaderBytes && dataAt <= mdatEnd;
        run.samples.push_back(sample);
      }
      *next = dataAt;
      part.run = static_cast<int>(traf.runs.size());
      traf.runs.push_back(std::move(run));
    } else if (child.type == IsoType("uuid") || child.type == IsoType("free") || child.type == IsoType("skip")) {
      part.box.assign(body + at, body + at + child.size);
    } else {
      // Tables per sample (sdtp, sbgp, saiz, senc, ...) would have to be
      // divided too.
      ok = false;
    }
    traf.parts.push_back(std::move(part));
    at += static_cast<size_t>(child.size);
  }
  trafs.push_back(std::move(traf));
  return ok && tfhdSeen;
}

// Lists the positions of the track's sync samples in the order they were read, as candidates for a
// cut. The track's very first sample is left out, since a cut there would leave none of its
// samples in front.
std::vector<uint64_t> CMp4FragmentCut::SyncPoints(uint32_t track) const {
  std::vector<uint64_t> points;
  bool first = true;
  for (const Traf &traf : trafs) {
    if (traf.trackId != track) continue;
    for (const Run &run : traf.runs) {
      for (const Sample &sample : run.samples) {
        if (!first && IsIsoSyncSample(sample.flags)) points.push_back(sample.at);
        first = false;
      }
    }
  }
  return points;
}

// Builds the content of the first moof, without the moof's own header, from the samples before the
// position. With `whole` set a sample must also end by then: for a sample at 1000 of 100 bytes and
// a position of 1050, it is dropped with `whole` and kept without.
std::vector<uint8_t> CMp4FragmentCut::KeptPayload(uint64_t at, bool whole) const {
  std::vector<uint8_t> out;
  for (const Part &child : children) {
    // Boxes that are not trafs are copied byte for byte, which keeps their order among the trafs.
    if (child.run < 0) {
      out.insert(out.end(), child.box.begin(), child.box.end());
      continue;
    }
    const Traf &traf = trafs[static_cast<size_t>(child.run)];
    const size_t trafAt = OpenBox(out, "traf");
    for (const Part &part : traf.parts) {
      if (part.run < 0) {
        out.insert(out.end(), part.box.begin(), part.box.end());
        continue;
      }
      const Run &run = traf.runs[static_cast<size_t>(part.run)];
      uint32_t kept = 0;
      while (kept < run.samples.size() &&
             (whole ? run.samples[kept].at + run.samples[kept].size <= at : run.samples[kept].at < at)) {
        ++kept;
      }
      // An empty run is left out, but its traf stays with its tfhd and other copied boxes even if
      // no run is left in it.
      if (kept == 0) continue;
      const size_t runAt = OpenBox(out, "trun");
      Append32(out, run.flags);
      Append32(out, kept);
      if (run.flags & kRunDataOffset) {
        // The run begins where it did, from the same base.
        Append32(out, run.dataOffset);
      }
      // A kept run still starts with its original first sample, so the flags given for that sample
      // remain right.
      if (run.firstFlagsGiven) Append32(out, run.firstFlags);
      for (uint32_t i = 0; i < kept; ++i) {
        const Sample &sample = run.samples[i];
        AppendEntry(out, run.flags, sample.duration, sample.size, sample.flags, sample.composition);
      }
      CloseBox(out, runAt);
    }
    CloseBox(out, trafAt);
  }
  return out;
}

// Builds the moof for the samples from `at` on, to be followed directly by an mdat header of
// `mdatHeader` bytes and the data from `at`. Of the boxes beside the trafs only mfhd is carried
// over, and a traf with no samples left is dropped.
std::vector<uint8_t> CMp4FragmentCut::RestMoof(uint64_t at, uint32_t mdatHeader) const {
  std::vector<uint8_t> out;
  // Built twice: the data offsets count from the moof, whose size the
  // first build tells.
  uint64_t size = 0;
  for (int pass = 0; pass < 2; ++pass) {
    out.clear();
    const size_t moofAt = OpenBox(out, "moof");
    for (const Part &child : children) {
      if (child.type == IsoType("mfhd")) out.insert(out.end(), child.box.begin(), child.box.end());
    }
    for (const Traf &traf : trafs) {
      uint64_t left = 0;  // decode time of the samples left behind
      bool any = false;
      for (const Run &run : traf.runs) {
        for (const Sample &sample : run.samples) {
          if (sample.at < at) left += sample.duration;
          else any = true;
        }
      }
      if (!any) continue;
      const size_t trafAt = OpenBox(out, "traf");
      const size_t tfhdAt = OpenBox(out, "tfhd");
      // An explicit base would be a position in the old layout, so it is dropped and offsets count
      // from the new moof. The descriptions and defaults stay, as the runs still depend on them.
      const uint32_t tfhdFlags = (traf.tfhdFlags & (kDescriptionIndex | kDefaultDuration | kDefaultSize | kDefaultFlags)) |
                                 kDefaultBaseIsMoof;
      Append32(out, tfhdFlags);
      Append32(out, traf.trackId);
      if (tfhdFlags & kDescriptionIndex) Append32(out, traf.descriptionIndex);
      if (tfhdFlags & kDefaultDuration) Append32(out, traf.defaultDuration);
      if (tfhdFlags & kDefaultSize) Append32(out, traf.defaultSize);
      if (tfhdFlags & kDefaultFlags) Append32(out, traf.defaultFlags);
      CloseBox(out, tfhdAt);
      if (traf.hasDecodeTime) {
        const size_t tfdtAt = OpenBox(out, "tfdt");
        // Version 1 with no flags, whatever the original had, so the advanced time has 64 bits to
        // fit in.
        Append32(out, 0x01000000);
        // The track resumes where the samples left behind end: a decode time of 9000 with three
        // samples of 1000 before the cut gives 12000.
        const uint64_t time = traf.decodeTime + left;
        Append32(out, static_cast<uint32_t>(time >> 32));
        Append32(out, static_cast<uint32_t>(time));
        CloseBox(out, tfdtAt);
      }
      for (const Run &run : traf.runs) {
        size_t first = 0;
        while (first < run.samples.size() && run.samples[first].at < at) ++first;
        if (first == run.samples.size()) continue;
        // Each sample keeps its flags: the first one's are stated when the
        // run gives no flags per sample.
        uint32_t flags = (run.flags | kRunDataOffset) & ~kRunFirstFlags;
        // Run flags of 0x205 lose the first-sample bit above (0x201) and get it back here; flags
        // of 0x601 state each sample's own and stay as they are.
        if (!(run.flags & kRunFlags)) flags |= kRunFirstFlags;
        const size_t runAt = OpenBox(out, "trun");
        Append32(out, flags);
        Append32(out, static_cast<uint32_t>(run.samples.size() - first));
        // With a moof of 120 bytes, an mdat header of 8 and a first sample 500 bytes past the cut,
        // the offset is 628. In the first pass `size` is still 0, but the field is 4 bytes wide
        // either way, so both passes come out equally long.
        Append32(out, static_cast<uint32_t>(size + mdatHeader + (run.samples[first].at - at)));
        if (flags & kRunFirstFlags) Append32(out, run.samples[first].flags);
        for (size_t i = first; i < run.samples.size(); ++i) {
          const Sample &sample = run.samples[i];
          AppendEntry(out, flags, sample.duration, sample.size, sample.flags, sample.composition);
        }
        CloseBox(out, runAt);
      }
      CloseBox(out, trafAt);
    }
    CloseBox(out, moofAt);
    size = out.size();
  }
  return out;
}

// Splits the fragment at `at`, writing the first part over `moof` and `mdatHeader` and the head of
// the second into `rest`. Every refusal comes before Keep, so on false all three are untouched.
bool CMp4FragmentCut::Divide(uint64_t at, size_t restLimit, uint8_t *moof, uint8_t *mdatHeader, std::vector<uint8_t> *rest) const {
  // A cut at either end of the data would leave one side empty.
  if (at <= mdatStart + mdatHeaderBytes || at >= mdatEnd) return false;
  // In every track, what stays is the first samples, and no sample spans
  // the cut.
  for (const Traf &traf : trafs) {
    bool past = false;
    for (const Run &run : traf.runs) {
      for (const Sample &sample : run.samples) {
        // A sample at 1000 of 100 bytes allows a cut at 1100 but not at 1050. A sample before the
        // cut that follows one past it also refuses, as the kept part of the track would then have
        // a gap.
        if (sample.at < at && (past || sample.at + sample.size > at)) return false;
        if (sample.at >= at) past = true;
      }
    }
  }
  const std::vector<uint8_t> kept = KeptPayload(at, false);
  if (!Fits(kept)) return false;
  const uint64_t restData = mdatEnd - at;
  const uint32_t restHeader = restData + 8 <= 0xFFFFFFFFu ? 8 : 16;
  // Data offsets in a trun are signed 32-bit numbers, so a rest of 2 GiB or more is turned down.
  if (restData > 0x7FFFFFFFu) return false;
  std::vector<uint8_t> moof2 = RestMoof(at, restHeader);
  // The limit covers everything put in front of the remaining data: the new moof and the mdat
  // header.
  if (moof2.size() + restHeader > restLimit) return false;
  Keep(kept, at, moof, mdatHeader);
  *rest = std::move(moof2);
  if (restHeader == 8) {
    // The box size counts its own 8-byte header: 5000 bytes of data are declared as 5008.
    Append32(*rest, static_cast<uint32_t>(restData + 8));
    rest->insert(rest->end(), {'m', 'd', 'a', 't'});
  } else {
    Append32(*rest, 1);
    rest->insert(rest->end(), {'m', 'd', 'a', 't'});
    Append32(*rest, static_cast<uint32_t>((restData + 16) >> 32));
    Append32(*rest, static_cast<uint32_t>(restData + 16));
  }
  return true;
}

// The leftover must be nothing or at least the 8 bytes of a free box's header. In a room of 192
// bytes, payloads of 192 or of up to 184 fit, while 185 to 191 do not.
bool CMp4FragmentCut::Fits(const std::vector<uint8_t> &payload) const {
  const size_t room = moofSize - moofHeaderBytes;
  return payload.size() <= room && (room - payload.size() == 0 || room - payload.size() >= 8);
}

// Overwrites the moof's content and the mdat's size in place. Fits must have accepted the payload,
// otherwise the free box below would be written past the room. Because the moof keeps its length,
// the mdat does not move and the runs' data offsets stay right.
void CMp4FragmentCut::Keep(const std::vector<uint8_t> &payload, uint64_t end, uint8_t *moof, uint8_t *mdatHeader) const {
  // The moof keeps its size; the freed bytes become a free box.
  const size_t room = moofSize - moofHeaderBytes;
  uint8_t *at = moof + moofHeaderBytes;
  std::memcpy(at, payload.data(), payload.size());
  if (payload.size() < room) {
    uint8_t *free = at + payload.size();
    PutBE32(free, static_cast<uint32_t>(room - payload.size()));
    std::memcpy(free + 4, "free", 4);
    std::memset(free + 8, 0, room - payload.size() - 8);
  }
  const uint64_t mdatBytes = end - mdatStart;
  // In a 16-byte header the size is the 64-bit field behind the type, and the 32-bit field in
  // front keeps its marker value. Otherwise the 32-bit field holds it, which is wide enough as the
  // size only shrinks.
  if (mdatHeaderBytes == 16) {
    PutBE32(mdatHeader + 8, static_cast<uint32_t>(mdatBytes >> 32));
    PutBE32(mdatHeader + 12, static_cast<uint32_t>(mdatBytes));
  } else {
    PutBE32(mdatHeader, static_cast<uint32_t>(mdatBytes));
  }
}

// Shortens the fragment to end at `end`, dropping the samples not complete by then, and reports
// how many stay. Unlike Divide it accepts an end inside a sample: that sample's first bytes remain
// in the mdat, but no run refers to them.
bool CMp4FragmentCut::Trim(uint64_t end, uint8_t *moof, uint8_t *mdatHeader, uint32_t *samples) const {
  if (end < mdatStart + mdatHeaderBytes || end >= mdatEnd) return false;
  uint32_t whole = 0;
  for (const Traf &traf : trafs) {
    for (const Run &run : traf.runs) {
      for (const Sample &sample : run.samples) {
        // Samples of a run lie back to back, so those that end in time are always its first ones,
        // the same that KeptPayload keeps.
        if (sample.at + sample.size <= end) ++whole;
      }
    }
  }
  const std::vector<uint8_t> kept = KeptPayload(end, true);
  // With no complete sample left there is no fragment worth keeping, and the buffers stay as they
  // were.
  if (whole == 0 || !Fits(kept)) return false;
  Keep(kept, end, moof, mdatHeader);
  *samples = whole;
  return true;
}
