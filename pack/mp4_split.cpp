#include "pack/mp4_split.h"

#include <algorithm>
#include <cstring>

#include "util/byte_codec.h"

namespace {

// Boxes that open a fragment in front of its moof.
bool IsFragmentLead(uint32_t type) {
  return type == IsoType("styp") || type == IsoType("sidx") || type == IsoType("ssix") || type == IsoType("prft") ||
         type == IsoType("emsg");
}

// Top-level boxes a fragmented file holds; after bytes that are no box, the
// walk goes on at the next of these.
bool IsTopLevelType(uint32_t type) {
  return IsFragmentLead(type) || type == IsoType("moof") || type == IsoType("mdat") || type == IsoType("mfra") ||
         type == IsoType("free") || type == IsoType("skip") || type == IsoType("moov") || type == IsoType("ftyp");
}

// The longest box header: a 64-bit size.
constexpr size_t kLongHeader = 16;

}  // namespace

CMp4Splitter::CMp4Splitter() { Reset(); }

void CMp4Splitter::Reset() {
  header.clear();
  movie = IsoMovie{};
  videoTrack = 0;
  fragmentsBegan = false;
  streamPos = 0;
  volumeBytes = 0;
  volumeStart = 0;
  passing = 0;
  passingToEnd = false;
  keeping = false;
  kept.clear();
  groupOpen = false;
  groupStart = 0;
  syncSeen = false;
  lastSync = 0;
  syncSpan = 0;
  nonSyncSeen = false;
  cuts = 0;
  inGarbage = false;
  slotted = false;
  volumeRoom = 0;
  plannedCut = 0;
  pendingRest.clear();
  last = LastFragment{};
  passingType = 0;
  passingAt = 0;
  passingFragment = 0;
  moofFragment = 0;
  positioned = false;
  streamBase = 0;
}

bool CMp4Splitter::Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set) {
  if (set.VolumeCount() != 0) {
    if (!positioned) {
      positioned = true;
      streamBase = set.WritePosition();
    }
    // A write elsewhere than the stream's end rewrites what was written.
    if (set.WritePosition() != streamBase + static_cast<int64_t>(streamPos)) return false;
  }
  int64_t room = RoomOf(set);
  if (set.VolumeCount() != 0 && set.CurrentVolume() > 0) room -= static_cast<int64_t>(header.size());
  const bool split = Scan(data, length, nearBoundary, hint != kHintMoreFollows, room);
  // A split chosen away from the boundary: the extended file rolls over
  // where the write stops.
  if (split && !nearBoundary && set.VolumeCount() != 0) set.RequestRollOverAt(set.WritePosition() + *length);
  return split;
}

bool CMp4Splitter::Written(uint32_t *length, size_t taken, bool split) {
  *length = static_cast<uint32_t>(taken);
  streamPos += taken;
  volumeBytes += taken;
  if (split) {
    volumeStart = streamPos;
    volumeBytes = 0;
    // The head is fixed at the first cut: with a slot when fragments may
    // have to be divided.
    if (cuts == 0 && (nonSyncSeen || !pendingRest.empty()) && volumeRoom >= kMp4SlotVolumeMinimum) {
      slotted = true;
      header.resize(header.size() + kMp4SlotBytes);
    }
    ++cuts;
    groupOpen = false;
    plannedCut = 0;
    FillSlot();
  }
  return split;
}

void CMp4Splitter::FillSlot() {
  if (!pendingRest.empty()) {
    // The rest of the divided fragment is the last one, in the new head.
    last = LastFragment{};
    last.volume = cuts;
    const size_t mdatHeader = pendingRest.size() - GetBE32(pendingRest.data());
    last.moofAt = header.size() - pendingRest.size();
    last.start = last.moofAt;
    last.moof.assign(pendingRest.begin(), pendingRest.end() - static_cast<ptrdiff_t>(mdatHeader));
    last.mdatHeader.assign(pendingRest.end() - static_cast<ptrdiff_t>(mdatHeader), pendingRest.end());
    passingAt = header.size() - mdatHeader;
    passingFragment = last.start;
    // The volume goes on inside the rest's mdat: its payload passes as the
    // body of a box, not as bytes to search for the next one.
    const uint8_t *mdat = pendingRest.data() + pendingRest.size() - mdatHeader;
    uint64_t mdatSize = GetBE32(mdat);
    if (mdatSize == 1) mdatSize = (static_cast<uint64_t>(GetBE32(mdat + 8)) << 32) | GetBE32(mdat + 12);
    passing = mdatSize - mdatHeader;
    passingToEnd = false;
    passingType = IsoType("mdat");
    keeping = false;
    inGarbage = false;
  }
  if (slotted) {
    uint8_t *slot = header.data() + header.size() - kMp4SlotBytes;
    const size_t filler = kMp4SlotBytes - pendingRest.size();
    PutBE32(slot, static_cast<uint32_t>(filler));
    std::memcpy(slot + 4, "free", 4);
    std::memset(slot + 8, 0, filler - 8);
    if (!pendingRest.empty()) std::memcpy(slot + filler, pendingRest.data(), pendingRest.size());
  }
  pendingRest.clear();
}

void CMp4Splitter::KeepFinished() {
  keeping = false;
  IsoBoxHeader box;
  if (ReadIsoBoxHeader(kept.data(), kept.size(), &box) != IsoHeaderRead::kBox) return;
  if (box.type == IsoType("moov")) {
    ReadIsoMovie(kept.data() + box.headerBytes, kept.size() - box.headerBytes, &movie);
    videoTrack = movie.VideoTrack();
  }
  // The head is fixed once a volume began with it: every later volume
  // keeps one size.
  if (cuts == 0) header.insert(header.end(), kept.begin(), kept.end());
  kept.clear();
}

size_t CMp4Splitter::PassBox(const uint8_t *data, size_t size, size_t pos, int64_t room, bool *cut) {
  if (passing == 0 && !passingToEnd) return pos;
  size_t take = size - pos;
  if (!passingToEnd && passing < take) take = static_cast<size_t>(passing);
  const size_t at = room <= static_cast<int64_t>(pos) ? pos : static_cast<size_t>(room);
  if (plannedCut != 0 && plannedCut >= streamPos + pos && plannedCut <= streamPos + pos + take) {
    // A divided fragment: the volume ends at its sync sample's data.
    take = static_cast<size_t>(plannedCut - streamPos - pos);
    *cut = true;
  } else if (static_cast<int64_t>(pos + take) > room && volumeBytes + at > 0) {
    // The box would cross the boundary: it goes on in the next volume (a
    // volume that holds nothing yet takes what comes).
    TraceValue("CPackManager: split by size inside an MP4 box at offset", streamPos + at);
    Warn(SplitWarningKind::kCutBySize, static_cast<int64_t>(streamPos + at),
         "an MP4 box that would cross the boundary was cut by size");
    take = at - pos;
    *cut = true;
  }
  if (keeping) {
    kept.insert(kept.end(), data + pos, data + pos + take);
  }
  if (!passingToEnd) passing -= take;
  if (keeping && passing == 0) KeepFinished();
  return pos + take;
}

size_t CMp4Splitter::NextBoxAfter(const uint8_t *data, size_t size, size_t from) {
  for (size_t at = from; at + 8 <= size; ++at) {
    IsoBoxHeader box;
    if (ReadIsoBoxHeader(data + at, size - at, &box) == IsoHeaderRead::kBox && IsTopLevelType(box.type)) return at;
  }
  return size;
}

CMp4Splitter::Fragment CMp4Splitter::LookAtFragment(const uint8_t *data, size_t size, size_t start, size_t moof,
                                                    const IsoBoxHeader &box) const {
  Fragment fragment;
  if (box.toEnd || box.size > size - moof) return fragment;
  const size_t end = moof + static_cast<size_t>(box.size);
  IsoBoxHeader next;
  const IsoHeaderRead read = ReadIsoBoxHeader(data + end, size - end, &next);
  if (read == IsoHeaderRead::kShort && size - end < kLongHeader) return fragment;
  fragment.whole = true;
  fragment.bytes = end - start;
  // A moof without its mdat is a fragment of its own.
  if (read == IsoHeaderRead::kBox && next.type == IsoType("mdat")) {
    fragment.bytes = next.toEnd || next.size > UINT64_MAX / 2 ? UINT64_MAX / 2 : fragment.bytes + next.size;
    if (videoTrack != 0 && !next.toEnd && next.size <= UINT64_MAX / 2 &&
        fragment.cut.Read(data + moof, static_cast<size_t>(box.size), streamPos + moof, next, streamPos + end, movie)) {
      fragment.inner = fragment.cut.SyncPoints(videoTrack);
      fragment.divisible = !fragment.inner.empty();
    }
  }
  IsoFragment facts;
  ReadIsoFragment(data + moof + box.headerBytes, static_cast<size_t>(box.size) - box.headerBytes, movie, &facts);
  if (videoTrack == 0) {
    fragment.sync = true;  // no video: every fragment can start a volume
  } else if (const IsoTrackFragment *video = facts.Track(videoTrack); video != nullptr && video->samples != 0) {
    fragment.sync = video->flagsKnown && IsIsoSyncSample(video->firstFlags);
  }
  return fragment;
}

bool CMp4Splitter::CutsBefore(const Fragment &fragment, size_t start, int64_t room) const {
  // A volume holds at least one fragment.
  if (volumeBytes + start == 0) return false;
  const int64_t left = room - static_cast<int64_t>(start);
  const bool fits = left >= 0 && fragment.bytes <= static_cast<uint64_t>(left);
  if (!fragment.sync || !fits) return !fits;
  // A wanted split takes the first sync fragment from the wanted byte on.
  if (SplitWantedAt(streamBase + static_cast<int64_t>(streamPos + start))) return true;
  // While every fragment so far opened on a sync sample the next one is
  // another chance; otherwise the next sync fragment may lie too far.
  if (!nonSyncSeen) return false;
  const int64_t wanted = syncSpan != 0 ? static_cast<int64_t>(syncSpan + syncSpan / 2) : kMp4SyncCutRoom;
  return left < wanted;
}

CMp4Splitter::Cut CMp4Splitter::ChooseCut(const Fragment &fragment, size_t start, int64_t room, uint64_t *at) {
  const bool before = CutsBefore(fragment, start, room);
  // Fragments are divided only once the head has (or gets) its slot.
  const bool slot = cuts != 0 ? slotted : volumeRoom >= kMp4SlotVolumeMinimum;
  if (!fragment.divisible || !slot || volumeBytes + start == 0) {
    return before ? Cut::kBefore : Cut::kNone;
  }
  const int64_t left = room - static_cast<int64_t>(start);
  const bool fits = left >= 0 && fragment.bytes <= static_cast<uint64_t>(left);
  if (!fits) {
    // The last sync sample whose data begins inside the room.
    const uint64_t limit = streamPos + static_cast<uint64_t>(std::max<int64_t>(room, 0));
    uint64_t last = 0;
    for (uint64_t point : fragment.inner) {
      if (point <= limit) last = point;
    }
    if (last == 0 || (fragment.sync && !nonSyncSeen)) return Cut::kBefore;
    *at = last;
    return Cut::kInside;
  }
  if (before) return Cut::kBefore;
  // A wanted split takes the first sync sample inside from the wanted byte on.
  for (uint64_t point : fragment.inner) {
    if (SplitWantedAt(streamBase + static_cast<int64_t>(point))) {
      *at = point;
      return Cut::kInside;
    }
  }
  // While every fragment so far opened on a sync sample, the next one is
  // another chance; otherwise a sync point whose room left is below the
  // wanted span ends the volume, as the next one might not fit.
  if (!nonSyncSeen && fragment.sync) return Cut::kNone;
  uint64_t last = fragment.sync ? streamPos + start : (syncSeen ? lastSync : 0);
  uint64_t span = syncSpan;
  bool seen = fragment.sync || syncSeen;
  for (uint64_t point : fragment.inner) {
    if (seen && point - last > span) span = point - last;
    seen = true;
    last = point;
    const int64_t wanted = span != 0 ? static_cast<int64_t>(span + span / 2) : kMp4SyncCutRoom;
    if (room - static_cast<int64_t>(point - streamPos) < wanted) {
      *at = point;
      return Cut::kInside;
    }
  }
  return Cut::kNone;
}

bool CMp4Splitter::Scan(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room) {
  (void)nearBoundary;  // the boxes' sizes tell how much room each fragment needs
  const size_t size = *length;
  volumeRoom = room >= INT64_MAX - static_cast<int64_t>(volumeBytes) ? INT64_MAX
                                                                      : static_cast<int64_t>(volumeBytes) + std::max<int64_t>(room, 0);
  // A fragment's leading boxes are always seen together with its moof in
  // one write (the write is held at them otherwise).
  groupOpen = false;
  bool cut = false;
  size_t pos = PassBox(data, size, 0, room, &cut);
  if (cut) return Written(length, pos, true);
  while (pos < size) {
    IsoBoxHeader box;
    const IsoHeaderRead read = ReadIsoBoxHeader(data + pos, size - pos, &box);
    if (read == IsoHeaderRead::kShort && !flush) break;
    if (read != IsoHeaderRead::kBox || (fragmentsBegan && !IsTopLevelType(box.type) && box.type != IsoType("uuid"))) {
      // Bytes that are no box pass as they are, up to the next box.
      if (!inGarbage) TraceValue("CPackManager: bytes that are no MP4 box at offset", streamPos + pos);
      inGarbage = true;
      groupOpen = false;
      size_t next = NextBoxAfter(data, size, pos + 1);
      // A box header may begin in the last bytes: they wait for the next write.
      if (next == size && !flush) next = size - pos > kLongHeader ? size - kLongHeader : pos;
      if (next == pos) break;
      const size_t at = room <= static_cast<int64_t>(pos) ? pos : static_cast<size_t>(room);
      if (static_cast<int64_t>(next) > room && volumeBytes + at > 0) {
        TraceValue("CPackManager: split by size in bytes that are no MP4 box at offset", streamPos + at);
        Warn(SplitWarningKind::kCutBySize, static_cast<int64_t>(streamPos + at),
             "bytes that are no MP4 box were cut by size");
        return Written(length, at, true);
      }
      pos = next;
      continue;
    }
    inGarbage = false;
    const uint32_t type = box.type;
    if (IsFragmentLead(type)) {
      if (!groupOpen) groupStart = pos;
      groupOpen = true;
    } else if (type == IsoType("moof")) {
      const size_t start = groupOpen ? groupStart : pos;
      moofFragment = FileOffsetOf(streamPos + start);
      const Fragment fragment = LookAtFragment(data, size, start, pos, box);
      if (!fragment.whole && !flush) return Hold(length, start);
      fragmentsBegan = true;
      if (fragment.sync) {
        // The distance from the last sync point is known before the cut.
        const uint64_t at = streamPos + start;
        if (syncSeen && at - lastSync > syncSpan) syncSpan = at - lastSync;
      }
      uint64_t inside = 0;
      Cut choice = ChooseCut(fragment, start, room, &inside);
      if (choice == Cut::kInside) {
        const size_t mdatAt = pos + static_cast<size_t>(box.size);
        if (!fragment.cut.Divide(inside, kMp4SlotBytes - 8, data + pos, data + mdatAt, &pendingRest)) {
          // The fragment stays whole.
          choice = CutsBefore(fragment, start, room) ? Cut::kBefore : Cut::kNone;
        } else {
          plannedCut = inside;
        }
      }
      if (choice == Cut::kBefore) {
        // The one place a volume is made to begin off a sync sample.
        if (!fragment.sync) TraceValue("CPackManager: a volume begins at a fragment that opens on a non-sync sample, offset",
                                 streamPos + start);
        if (!fragment.sync) {
          Warn(SplitWarningKind::kOffSyncStart, static_cast<int64_t>(streamPos + start),
               "the volume begins at a fragment that opens on a non-sync sample "
               "(no fragment that opens on one fitted)");
        }
        return Written(length, start, true);
      }
      if (fragment.sync) {
        syncSeen = true;
        lastSync = streamPos + start;
      } else {
        nonSyncSeen = true;
      }
      for (uint64_t point : fragment.inner) {
        if (plannedCut != 0 && point > plannedCut) break;
        if (syncSeen && point - lastSync > syncSpan) syncSpan = point - lastSync;
        syncSeen = true;
        lastSync = point;
      }
      groupOpen = false;
    } else {
      if (type == IsoType("mdat")) fragmentsBegan = true;
      // Its offsets count from the first volume's start.
      if (type == IsoType("mfra") && cuts != 0) std::memcpy(data + pos + 4, "free", 4);
      groupOpen = false;
    }
    passingType = type;
    passingAt = FileOffsetOf(streamPos + pos);
    passingFragment = type == IsoType("moof") ? moofFragment
                      : IsFragmentLead(type) ? FileOffsetOf(streamPos + groupStart)
                                             : passingAt;
    if (type == IsoType("mdat") && last.volume == cuts && !last.moof.empty() &&
        last.moofAt + last.moof.size() == passingAt && size - pos >= box.headerBytes) {
      last.mdatHeader.assign(data + pos, data + pos + box.headerBytes);
      passingFragment = last.start;
    }
    keeping = !fragmentsBegan && (type == IsoType("ftyp") || type == IsoType("moov")) && !box.toEnd &&
              box.size <= kMp4KeptBoxLimit;
    kept.clear();
    passing = box.toEnd ? 0 : box.size;
    passingToEnd = box.toEnd;
    const size_t boxAt = pos;
    pos = PassBox(data, size, pos, room, &cut);
    if (cut) return Written(length, pos, true);
    if (type == IsoType("moof") && pos - boxAt == box.size) {
      RebaseDataOffsets(data + boxAt, box);
      NoteMoof(data + boxAt, static_cast<size_t>(box.size), streamPos + boxAt, passingFragment);
    }
  }
  // Leading boxes whose moof is not in this write wait for it.
  if (groupOpen && !flush) return Hold(length, groupStart);
  return Written(length, pos, false);
}

uint64_t CMp4Splitter::FileOffsetOf(uint64_t at) const { return (cuts == 0 ? 0 : header.size()) + (at - volumeStart); }

void CMp4Splitter::NoteMoof(const uint8_t *moof, size_t bytes, uint64_t at, uint64_t fragmentAt) {
  last = LastFragment{};
  last.volume = cuts;
  last.start = fragmentAt;
  last.moofAt = FileOffsetOf(at);
  if (bytes <= kMp4KeptBoxLimit) last.moof.assign(moof, moof + bytes);
}

bool CMp4Splitter::EndingOf(int64_t fileEnd, Ending *out) const {
  *out = Ending{};
  const uint64_t end = static_cast<uint64_t>(fileEnd);
  // Only a fragment begun in the current volume is mended there.
  if (!fragmentsBegan || fileEnd < 0) return false;
  // The stream ended inside a moof or the boxes in front of it.
  if (passing != 0 && (passingType == IsoType("moof") || IsFragmentLead(passingType)) && passingFragment < end) {
    out->keep = static_cast<int64_t>(passingFragment);
    return true;
  }
  const bool inLast = last.volume == cuts && !last.moof.empty();
  if (inLast && !last.mdatHeader.empty()) {
    IsoBoxHeader mdat;
    const uint64_t mdatAt = last.moofAt + last.moof.size();
    if (ReadIsoBoxHeader(last.mdatHeader.data(), last.mdatHeader.size(), &mdat) != IsoHeaderRead::kBox || mdat.toEnd ||
        end >= mdatAt + mdat.size || end < mdatAt) {
      return false;  // the mdat is whole (or runs to the end)
    }
    std::vector<uint8_t> moof = last.moof;
    std::vector<uint8_t> mdatHeader = last.mdatHeader;
    CMp4FragmentCut cut;
    uint32_t samples = 0;
    if (cut.Read(moof.data(), moof.size(), last.moofAt, mdat, mdatAt, movie) &&
        cut.Trim(end, moof.data(), mdatHeader.data(), &samples)) {
      out->writes.emplace_back(static_cast<int64_t>(last.moofAt), std::move(moof));
      out->writes.emplace_back(static_cast<int64_t>(mdatAt), std::move(mdatHeader));
      return true;
    }
    out->keep = static_cast<int64_t>(last.start);
    return true;
  }
  if (inLast && end < last.moofAt + last.moof.size() + kLongHeader) {
    // The stream ended right behind the moof, or inside its mdat's header.
    out->keep = static_cast<int64_t>(last.start);
    return end > last.start;
  }
  return false;
}

void CMp4Splitter::RebaseDataOffsets(uint8_t *moof, const IsoBoxHeader &box) {
  if (cuts == 0) return;
  // The volume's file holds its head, then the stream from volumeStart on.
  const uint64_t shift = volumeStart - header.size();
  uint8_t *payload = moof + box.headerBytes;
  for (size_t field : IsoBaseDataOffsetFields(payload, static_cast<size_t>(box.size - box.headerBytes))) {
    uint8_t *p = payload + field;
    const uint64_t offset = (static_cast<uint64_t>(GetBE32(p)) << 32) | GetBE32(p + 4);
    if (offset < shift) continue;
    PutBE32(p, static_cast<uint32_t>((offset - shift) >> 32));
    PutBE32(p + 4, static_cast<uint32_t>(offset - shift));
  }
}

bool CMp4Splitter::Hold(uint32_t *length, size_t at) {
  // Held bytes start at a box: they are walked again with the next write.
  passing = 0;
  passingToEnd = false;
  keeping = false;
  kept.clear();
  groupOpen = false;
  return Written(length, at, false);
}
