// The indexes and list sizes of the AVI rebuild: per volume its "idx1"
// (AVI 1.0, or one RIFF form), its own standard indexes behind its data
// (OpenDML) or the multiplexer's rebuilt over its chunks, and its RIFF and
// movi sizes.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "pack/avi_rebuild_parts.h"
#include "pack/avi_rebuilder.h"
#include "util/byte_codec.h"

namespace {

constexpr uint32_t kAviIndexKeyFrame = 0x10;  // AVIIF_KEYFRAME

}  // namespace

bool CAviRebuilder::BuildOldIndex(const AviRebuildVolume &volume, CKorByteBuffer &index, DWORD &length) {
  // Offsets count from the "movi" id of the volume's movi list.
  CAviAddressList moviList;
  CollectVolumeAddresses(records.moviPositions, volume.index, true, moviList);
  if (moviList.Count() != 1) return false;
  const int64_t base = moviList.At(0).physical + 8;
  std::vector<AviLedgerChunk> chunks;
  records.dataChunks.Collect(volume.start, volume.end, chunks);
  const uint64_t whole = 8 + 16 * static_cast<uint64_t>(chunks.size());
  if (whole > kLoadLimit || !index.Reserve(static_cast<uint32_t>(whole))) return false;
  unsigned char *out = index.GetData();
  memcpy(out, "idx1", 4);
  PutLE32(out + 4, static_cast<uint32_t>(whole - 8));
  unsigned char *entry = out + 8;
  for (const AviLedgerChunk &chunk : chunks) {
    const int64_t physical = PhysicalOffsetOf(chunk.position, false, volume.index, volume.start, headerLength);
    PutLE32(entry, chunk.fourcc);
    PutLE32(entry + 4, chunk.key ? kAviIndexKeyFrame : 0);
    PutLE32(entry + 8, static_cast<uint32_t>(physical - base));
    PutLE32(entry + 12, chunk.size);
    entry += 16;
  }
  length = static_cast<DWORD>(whole);
  return true;
}

void CAviRebuilder::RebuildStandardIndexes(AviRebuildHeaders &h, const AviRebuildVolume &volume) {
  // Standard indexes: rebuilt from the volume's entries of their stream,
  // offsets in the volume's own file, or blanked when none are left.
  CAviAddressList standardList;
  CollectVolumeAddresses(records.standardIndexPositions, volume.index, false, standardList);
  for (uint32_t s = 0; s < h.streams; ++s) {
    trace.Trace(50000, "CPackManager: Processing New Stream", static_cast<unsigned long long>(s));
    if (h.hasSuper[s]) h.superIndexes[s].ClearEntries();
    for (uint32_t it = 0; FindNextPosition(standardList, &it, 0, volume.physicalEnd - 1, volume.index,
                                           static_cast<int32_t>(s));
         ++it) {
      const AviAddress &at = standardList.At(it);
      CRiffIndexBase standard(0);
      if (!LoadChunk(standard, volume.index, at)) continue;
      standard.ParseIndex(true);
      standard.ClearEntries();
      standard.MergeStream(h.volumeIndex, static_cast<uint16_t>(s), false, true);
      if (standard.GetEntryCount() != 0) {
        standard.WriteIndex();
        uint64_t units = StreamUnits(h.streamHeaders[s], standard.GetEntryCount(), standard.GetTotalSize());
        if (h.hasSuper[s]) {
          h.superIndexes[s].AddEntry(static_cast<uint64_t>(at.physical), standard, Low32(units), 0, 0);
        }
      } else {
        RiffChunkInfo info;
        standard.GetChunkInfo(info);
        info.code = kCodeJunk;
        info.fourcc = GetLE32(reinterpret_cast<const unsigned char *>("JUNK"));
        standard.WriteHeader(info);
      }
      StoreChunk(standard, volume.index, at);
    }
  }
}

// The volume's data chunks by RIFF form and stream.
struct AviChunkGroups {
  std::vector<AviLedgerChunk> chunks;
  // The forms' physical offsets, the base of their indexes' entries.
  std::vector<int64_t> forms;
  // (form, stream): the chunks' places in `chunks`.
  std::map<std::pair<size_t, uint16_t>, std::vector<size_t>> members;
};

bool CAviRebuilder::GroupVolumeChunks(const AviRebuildHeaders &h, const AviRebuildVolume &volume,
                                      AviChunkGroups &groups) {
  // A chunk belongs to the last form that begins before it.
  try {
    records.dataChunks.Collect(volume.start, volume.end, groups.chunks);
    CAviAddressList riffList;
    CollectVolumeAddresses(records.riffPositions, volume.index, true, riffList);
    for (uint32_t i = 0; i < riffList.Count(); ++i) groups.forms.push_back(riffList.At(i).physical);
    if (groups.forms.empty()) groups.forms.push_back(0);
    for (size_t i = 0; i < groups.chunks.size(); ++i) {
      const AviLedgerChunk &chunk = groups.chunks[i];
      if (chunk.stream >= h.streams || !h.hasSuper[chunk.stream]) continue;
      const int64_t physical = PhysicalOffsetOf(chunk.position, false, volume.index, volume.start, headerLength);
      size_t form = static_cast<size_t>(std::upper_bound(groups.forms.begin(), groups.forms.end(), physical) -
                                        groups.forms.begin());
      groups.members[{form == 0 ? 0 : form - 1, chunk.stream}].push_back(i);
    }
  } catch (...) {
    return false;
  }
  return true;
}

namespace {

// Lays out at `ix` the standard index of `members` (of `chunks`, all of one
// stream `stream`) over base `base`: "ix##", its header (two longs an
// entry, index of chunks, entry count, chunk id, base offset) and per chunk
// the offset of its data from the base and its size, bit 31 set for a chunk
// that is not a key frame. Answers the chunks' bytes.
uint64_t LayOutStandardIndex(unsigned char *ix, uint64_t whole, uint16_t stream, int64_t base,
                             const std::vector<AviLedgerChunk> &chunks, const std::vector<size_t> &members,
                             const AviRebuildVolume &volume, uint32_t headerLength) {
  ix[0] = 'i';
  ix[1] = 'x';
  ix[2] = static_cast<unsigned char>('0' + stream / 10);
  ix[3] = static_cast<unsigned char>('0' + stream % 10);
  PutLE32(ix + 4, static_cast<uint32_t>(whole - 8));
  ix[8] = 2;   // wLongsPerEntry
  ix[9] = 0;
  ix[10] = 0;  // bIndexSubType
  ix[11] = 1;  // bIndexType: an index of chunks
  PutLE32(ix + 12, static_cast<uint32_t>(members.size()));
  PutLE32(ix + 16, chunks[members[0]].fourcc);
  PutLE64(ix + 20, static_cast<uint64_t>(base));
  PutLE32(ix + 28, 0);
  uint64_t bytes = 0;
  unsigned char *entry = ix + 32;
  for (size_t m : members) {
    const AviLedgerChunk &chunk = chunks[m];
    const int64_t physical = PhysicalOffsetOf(chunk.position, false, volume.index, volume.start, headerLength);
    PutLE32(entry, static_cast<uint32_t>(physical + 8 - base));
    PutLE32(entry + 4, chunk.size | (chunk.key ? 0u : 0x80000000u));
    bytes += chunk.size;
    entry += 8;
  }
  return bytes;
}

}  // namespace

bool CAviRebuilder::BuildStandardIndexes(AviRebuildHeaders &h, const AviRebuildVolume &volume, int64_t room,
                                         CKorByteBuffer &index, DWORD &length) {
  length = 0;
  for (uint32_t s = 0; s < h.streams; ++s) {
    trace.Trace(50000, "CPackManager: Processing New Stream", static_cast<unsigned long long>(s));
    if (h.hasSuper[s]) h.superIndexes[s].ClearEntries();
  }
  AviChunkGroups groups;
  if (!GroupVolumeChunks(h, volume, groups)) return false;

  // Indexes that do not fit in the room are left out.
  std::vector<unsigned char> out;
  for (const auto &[key, members] : groups.members) {
    const uint16_t s = key.second;
    const uint64_t whole = 32 + 8 * static_cast<uint64_t>(members.size());
    if (static_cast<int64_t>(out.size() + whole) > room || out.size() + whole > kLoadLimit) continue;
    const size_t at = out.size();
    try {
      out.resize(at + whole);
    } catch (...) {
      return false;
    }
    unsigned char *ix = out.data() + at;
    const uint64_t bytes =
        LayOutStandardIndex(ix, whole, s, groups.forms[key.first], groups.chunks, members, volume, headerLength);
    CRiffIndexBase view(ix, ix + whole);
    view.ParseIndex(true);
    const uint32_t units = Low32(StreamUnits(h.streamHeaders[s], members.size(), bytes));
    if (!h.superIndexes[s].AddEntry(static_cast<uint64_t>(volume.IndexStart()) + at, view, units, 0, 0)) {
      out.resize(at);  // the super index is full: an index nothing lists is left out
    }
  }
  if (out.empty() || !index.Reserve(static_cast<uint32_t>(out.size()))) return out.empty();
  // The multiplexer's standard indexes would list this volume's chunks a
  // second time: they become filler.
  BlankVolumeStandardIndexes(volume);
  memcpy(index.GetData(), out.data(), out.size());
  length = static_cast<DWORD>(out.size());
  return true;
}

void CAviRebuilder::BlankVolumeStandardIndexes(const AviRebuildVolume &volume) {
  CAviAddressList standardList;
  CollectVolumeAddresses(records.standardIndexPositions, volume.index, false, standardList);
  for (uint32_t i = 0; i < standardList.Count(); ++i) {
    const AviAddress &at = standardList.At(i);
    unsigned char id[4] = {};
    if (TransferVolumeBytes(volume.index, at.physical, id, 4, false) && id[0] == 'i' && id[1] == 'x') {
      memcpy(id, "JUNK", 4);
      TransferVolumeBytes(volume.index, at.physical, id, 4, true);
    }
  }
}

uint64_t CAviRebuilder::RebuildListSizes(const AviRebuildVolume &volume, int32_t totalsStream, int64_t appended) {
  // movi lists end where the next movi list or RIFF form begins, else at
  // the volume's end; RIFF forms at the next RIFF form.
  CAviAddressList moviList;
  CAviAddressList riffList;
  CollectVolumeAddresses(records.moviPositions, volume.index, true, moviList);
  CollectVolumeAddresses(records.riffPositions, volume.index, true, riffList);
  CRiffChunkBase list(0);
  for (uint32_t i = 0; i < moviList.Count(); ++i) {
    const AviAddress &at = moviList.At(i);
    int64_t stop = volume.physicalEnd;
    if (i + 1 < moviList.Count() && moviList.At(i + 1).physical < stop) stop = moviList.At(i + 1).physical;
    for (uint32_t r = 0; r < riffList.Count(); ++r) {
      int64_t p = riffList.At(r).physical;
      if (p > at.physical && p < stop) stop = p;
    }
    trace.SetPosition(static_cast<uint64_t>(at.position));
    if (!LoadChunk(list, volume.index, at) || !list.IsType(kCodeList, kCodeMovi)) continue;
    if (list.SetChunkSize(at.physical, stop)) StoreChunk(list, volume.index, at);
  }
  uint64_t frameCount = 0;
  for (uint32_t i = 0; i < riffList.Count(); ++i) {
    const AviAddress &at = riffList.At(i);
    int64_t stop = i + 1 < riffList.Count() ? riffList.At(i + 1).physical : volume.physicalEnd;
    if (stop > volume.physicalEnd) stop = volume.physicalEnd;
    // The last form holds what goes after the volume's data (its index).
    const bool lastForm = i + 1 == riffList.Count();
    // A form in the header-area copy holds none of the previous volume's
    // chunks: its count starts at this volume's start.
    if (frameCount == 0) {
      frameCount = records.dataChunks.CountRange(std::max(volume.start, volume.LogicalOf(at.physical)),
                                         volume.LogicalOf(stop), totalsStream);
    }
    trace.SetPosition(static_cast<uint64_t>(at.position));
    if (!LoadChunk(list, volume.index, at) || !list.IsType(kCodeRiff, kCodeAvi)) continue;
    if (list.SetChunkSize(at.physical, lastForm ? stop + appended : stop)) StoreChunk(list, volume.index, at);
  }
  return frameCount;
}
