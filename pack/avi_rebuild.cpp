// The AVI volume rebuild: once the multiplexer has finished, every volume
// gets its own header area, RIFF and movi sizes, standard and super indexes
// and header counts, so that each volume plays by itself.
//
// Only the chunks that change are read and written, each at its own extent;
// stream data is never read. Frame counts come from the data chunks the
// walk saw pass (pack/avi_chunk_ledger.h), index entries from the standard
// indexes it collected.
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "pack/pack_manager.h"
#include "riff/avi_header_base.h"
#include "util/byte_codec.h"

namespace {

constexpr uint32_t kMaxStreams = 8;
// No chunk the rebuild patches comes near this; a size field claiming more
// is not loaded.
constexpr uint32_t kLoadLimit = 64u << 20;
constexpr uint32_t kVideoType = 0x73646976;  // "vids"
constexpr uint32_t kAviIndexKeyFrame = 0x10;  // AVIIF_KEYFRAME

// Sorts a position list and drops repeated positions: a chunk the
// multiplexer wrote twice counts once.
void SortUnique(CPositionList &list) {
  std::vector<int64_t> items;
  try {
    items.assign(list.Data(), list.Data() + list.Count());
  } catch (...) {
    return;
  }
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  list.Clear();
  for (int64_t item : items) list.Append(item);
}

uint32_t RecordWord(CAviHeaderBase &header, uint32_t offset) {
  uint32_t kind = 0;
  unsigned char *record = nullptr;
  if (!header.GetRecordPointer(kind, record) || record == nullptr) return 0;
  return GetLE32(record + offset);
}

// A stream's length in its own units for `count` chunks of `bytes` bytes:
// one unit per chunk, or bytes over dwSampleSize. Whole numbers, so that no
// rounding of seconds loses a frame.
uint64_t StreamUnits(CAviHeaderBase &header, uint64_t count, uint64_t bytes) {
  uint32_t sampleSize = RecordWord(header, 52);
  return sampleSize == 0 ? count : bytes / sampleSize;
}

uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value & 0xFFFFFFFFu); }

}  // namespace

BOOL CPackManager::TransferVolumeBytes(int32_t volume, int64_t offset, void *buffer, DWORD length,
                                       bool write) {
  if (offset < 0) return FALSE;
  int64_t limit = GetVolumeLength(volume);
  DWORD done = 0;
  if (offset <= limit) {
    BOOL ok = write ? WriteVolumeAt(volume, offset, buffer, length, &done)
                    : ReadVolumeAt(volume, offset, buffer, length, &done);
    return ok && done == length;
  }
  // A later volume's file is its logical length plus the header area long;
  // the volume operations take offsets up to the logical length, so the
  // transfer starts there and carries the bytes in between along.
  uint64_t lead = static_cast<uint64_t>(offset - limit);
  uint64_t whole = lead + length;
  if (whole > 0xFFFFFFFFu) return FALSE;
  CKorByteBuffer span;
  if (!span.Reserve(whole)) return FALSE;
  if (write) {
    if (!ReadVolumeAt(volume, limit, span.GetData(), static_cast<DWORD>(lead), &done) || done != lead) {
      return FALSE;
    }
    memcpy(span.GetData() + lead, buffer, length);
    return WriteVolumeAt(volume, limit, span.GetData(), static_cast<DWORD>(whole), &done) && done == whole;
  }
  if (!ReadVolumeAt(volume, limit, span.GetData(), static_cast<DWORD>(whole), &done) || done != whole) {
    return FALSE;
  }
  memcpy(buffer, span.GetData() + lead, length);
  return TRUE;
}

BOOL CPackManager::LoadChunk(CRiffChunkBase &object, int32_t volume, const AviAddress &address) {
  unsigned char head[16] = {};
  uint32_t n = 0;
  // A chunk at the very end of a file may have fewer than 16 bytes.
  for (uint32_t tried : {16u, 12u, 8u}) {
    if (TransferVolumeBytes(volume, address.physical, head, tried, false)) {
      n = tried;
      break;
    }
  }
  if (n == 0 || !object.AttachBuffer(head, head + n, true)) return FALSE;
  RiffChunkInfo info;
  if (!object.GetChunkInfo(info) || info.code == kCodeNone) return FALSE;
  // A list is loaded as its 12-byte header: its extent must not depend on
  // what follows it.
  if (IsListCode(info.code) && (n < 12 || !object.AttachBuffer(head, head + 12, true))) return FALSE;
  uint32_t extent = 0;
  if (!object.GetExtent(extent) || extent < 8 || extent > kLoadLimit) return FALSE;
  if (!object.AllocateBuffer(extent, true)) return FALSE;
  unsigned char *start = nullptr;
  if (!object.GetStart(start)) return FALSE;
  return TransferVolumeBytes(volume, address.physical, start, extent, false);
}

void CPackManager::StoreChunk(CRiffChunkBase &object, int32_t volume, const AviAddress &address) {
  unsigned char *start = nullptr;
  if (!object.GetStart(start)) return;
  TransferVolumeBytes(volume, address.physical, start, object.GetSize(true), true);
}

BOOL CPackManager::FindNextPosition(const CAviAddressList &list, uint32_t *iterator, int64_t from,
                                    int64_t to, int32_t volume, int32_t stream) {
  CRiffChunkBase probe(0);
  for (uint32_t i = *iterator; i < list.Count(); ++i) {
    const AviAddress &address = list.At(i);
    if (address.physical < from) continue;
    if (address.physical > to) return FALSE;
    if (volume >= 0 && stream >= 0) {
      if (!LoadChunk(probe, volume, address) || !probe.IsStream(static_cast<uint16_t>(stream))) continue;
    }
    *iterator = i;
    return TRUE;
  }
  return FALSE;
}

void CPackManager::CollectVolumeAddresses(const CPositionList &list, int32_t volume, bool withHeaderArea,
                                          CAviAddressList &out) {
  out.Clear();
  const int64_t start = GetVolumeStart(volume);
  const int64_t end = start + GetVolumeLength(volume);
  const int64_t header = headerLength;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    int64_t p = list.At(i);
    if (p < header) {
      if (volume == 0 || withHeaderArea) out.Append({p, p, true});
    } else if (p >= start && p < end) {
      out.Append({p, PhysicalOffsetOf(p, false, volume, start, header), false});
    }
  }
  out.Sort();
}

BOOL CPackManager::PrepareVolumes(BOOL replicate) {
  headerAreaReplicated = false;
  if (headerLength == 0 || volumeCount == 0) return FALSE;
  CKorByteBuffer area;
  if (!area.Reserve(headerLength)) return FALSE;
  DWORD done = 0;
  BOOL ok = ReadVolumeAt(0, 0, area.GetData(), headerLength, &done) && done == headerLength;
  for (int32_t v = 1; ok && v < volumeCount; ++v) {
    ok = WriteVolumeAt(v, 0, area.GetData(), headerLength, &done) && done == headerLength;
  }
  headerAreaReplicated = ok && replicate;
  return ok;
}

// What the rebuild loads once and carries from volume to volume: the header
// chunks, each stream's start in seconds and its super index.
struct AviRebuildHeaders {
  CAviHeaderBase mainHeader{0};
  CAviHeaderBase extendedHeader{0};
  bool hasExtended = false;
  uint32_t streams = 0;
  CAviHeaderBase streamHeaders[kMaxStreams] = {CAviHeaderBase(0), CAviHeaderBase(0), CAviHeaderBase(0),
                                               CAviHeaderBase(0), CAviHeaderBase(0), CAviHeaderBase(0),
                                               CAviHeaderBase(0), CAviHeaderBase(0)};
  double startSeconds[kMaxStreams] = {};
  // The stream whose chunks the main and extended headers count: the
  // first video stream, -1 for all streams.
  int32_t totalsStream = -1;
  CRiffIndexBase superIndexes[kMaxStreams] = {CRiffIndexBase(0), CRiffIndexBase(0), CRiffIndexBase(0),
                                              CRiffIndexBase(0), CRiffIndexBase(0), CRiffIndexBase(0),
                                              CRiffIndexBase(0), CRiffIndexBase(0)};
  int64_t superPositions[kMaxStreams] = {};
  bool hasSuper[kMaxStreams] = {};
  // No super index: an AVI 1.0 stream, whose volumes get an "idx1".
  bool oldIndex = false;
  // The current volume's entries of the collected standard indexes.
  CRiffIndexBase volumeIndex{12};
};

// One volume as the rebuild sees it: logical extent, the header-area gap at
// the head of its file, and its chunks and bytes per stream.
struct AviRebuildVolume {
  int32_t index = 0;
  int64_t start = 0;
  int64_t end = 0;
  int64_t gap = 0;
  int64_t physicalEnd = 0;
  uint64_t counts[kLedgerStreams] = {};
  uint64_t bytes[kLedgerStreams] = {};
  int64_t LogicalOf(int64_t physical) const { return physical + start - gap; }
};

bool CPackManager::HeaderChunkAddress(int64_t position, int32_t volume, AviAddress &address) {
  // A header chunk recorded in the header area lies at the same offset in
  // every volume; one recorded behind it only in the volume holding it.
  const int64_t header = headerLength;
  if (position < header) {
    if (volume != 0 && !headerAreaReplicated) return false;
    address = {position, position, true};
    return true;
  }
  int64_t start = GetVolumeStart(volume);
  if (position < start || position >= start + GetVolumeLength(volume)) return false;
  address = {position, PhysicalOffsetOf(position, false, volume, start, header), false};
  return true;
}

BOOL CPackManager::LoadRebuildHeaders(AviRebuildHeaders &h) {
  AviAddress address;
  if (avi.mainHeaderPosition == 0 || !HeaderChunkAddress(avi.mainHeaderPosition, 0, address) ||
      !LoadChunk(h.mainHeader, 0, address) || !h.mainHeader.ParseHeader(true)) {
    return FALSE;
  }
  h.mainHeader.SetFlags(kAvifHasIndex | kAvifMustUseIndex, false);
  h.oldIndex = superIndexPositions.Count() == 0;
  h.hasExtended = avi.extendedHeaderPosition != 0 && HeaderChunkAddress(avi.extendedHeaderPosition, 0, address) &&
                  LoadChunk(h.extendedHeader, 0, address) && h.extendedHeader.ParseHeader(true);

  h.streams = std::min(kMaxStreams, streamHeaderPositions.Count());
  for (uint32_t s = 0; s < h.streams; ++s) {
    if (!HeaderChunkAddress(streamHeaderPositions.At(s), 0, address) ||
        !LoadChunk(h.streamHeaders[s], 0, address) || !h.streamHeaders[s].ParseHeader(true)) {
      return FALSE;
    }
    uint64_t frame = 0;
    h.streamHeaders[s].GetStartFrame(frame);
    h.streamHeaders[s].ConvertFrames(h.startSeconds[s], frame, false);
    if (h.totalsStream < 0 && RecordWord(h.streamHeaders[s], 8) == kVideoType) {
      h.totalsStream = static_cast<int32_t>(s);
    }
  }

  // Each super index belongs to the stream whose header precedes it (it
  // lies in that stream's list).
  for (uint32_t i = 0; i < superIndexPositions.Count(); ++i) {
    int64_t p = superIndexPositions.At(i);
    int32_t owner = -1;
    for (uint32_t s = 0; s < h.streams; ++s) {
      if (streamHeaderPositions.At(s) < p) owner = static_cast<int32_t>(s);
    }
    if (owner < 0 || h.hasSuper[owner]) continue;
    if (!HeaderChunkAddress(p, 0, address) || !LoadChunk(h.superIndexes[owner], 0, address)) continue;
    h.superIndexes[owner].ParseIndex(true);
    uint32_t kind = 0;
    if (!h.superIndexes[owner].GetIndexKind(kind) || kind != kIndexSuper) continue;
    h.hasSuper[owner] = true;
    h.superPositions[owner] = p;
  }
  return TRUE;
}

void CPackManager::BlankUnrenamedOldIndexes() {
  // "idx1" chunks that went to disk before the walk could rename them.
  const int64_t header = headerLength;
  for (uint32_t i = 0; i < unrenamedOldIndexPositions.Count(); ++i) {
    int64_t p = unrenamedOldIndexPositions.At(i);
    int32_t v = FindVolume(p);
    if (v < 0) continue;
    int64_t offset = PhysicalOffsetOf(p, p < header, v, GetVolumeStart(v), header);
    unsigned char junk[4] = {'J', 'U', 'N', 'K'};
    TransferVolumeBytes(v, offset, junk, 4, true);
  }
}

void CPackManager::DropTrailingListHeaders() {
  if (volumeCount == 0) return;
  const int32_t last = volumeCount - 1;
  int64_t end = GetVolumeStart(last) + GetVolumeLength(last);
  for (;;) {
    CPositionList *list = nullptr;
    if (riffPositions.Count() != 0 && riffPositions.At(riffPositions.Count() - 1) + 12 == end) {
      list = &riffPositions;
    } else if (moviPositions.Count() != 0 && moviPositions.At(moviPositions.Count() - 1) + 12 == end) {
      list = &moviPositions;
    }
    if (list == nullptr) return;
    end -= 12;
    list->RemoveAt(list->Count() - 1);
    const int64_t start = GetVolumeStart(last);
    if (end < start) return;  // in the header area: nothing of a volume's own to blank
    unsigned char junk[8] = {'J', 'U', 'N', 'K', 4, 0, 0, 0};
    TransferVolumeBytes(last, PhysicalOffsetOf(end, false, last, start, headerLength), junk, 8, true);
  }
}

void CPackManager::BlankCutLastChunk() {
  if (volumeCount == 0) return;
  const int32_t last = volumeCount - 1;
  const int64_t start = GetVolumeStart(last);
  const int64_t end = start + GetVolumeLength(last);
  int64_t cut = 0;
  if (!dataChunks.DropCutChunk(end, cut)) return;
  // Fewer than a header's bytes left of it: nothing to write a filler into.
  if (end - cut < 8 || cut < start + (last == 0 ? static_cast<int64_t>(headerLength) : 0)) return;
  unsigned char junk[8] = {'J', 'U', 'N', 'K'};
  PutLE32(junk + 4, static_cast<uint32_t>(end - cut - 8));
  TransferVolumeBytes(last, PhysicalOffsetOf(cut, false, last, start, headerLength), junk, 8, true);
  trace.Trace(50000, "CPackManager: Cut Chunk Blanked", static_cast<unsigned long long>(cut));
}

bool CPackManager::BuildOldIndex(const AviRebuildVolume &volume, CKorByteBuffer &index, DWORD &length) {
  // Offsets count from the "movi" id of the volume's movi list.
  CAviAddressList moviList;
  CollectVolumeAddresses(moviPositions, volume.index, true, moviList);
  if (moviList.Count() != 1) return false;
  const int64_t base = moviList.At(0).physical + 8;
  std::vector<AviLedgerChunk> chunks;
  dataChunks.Collect(volume.start, volume.end, chunks);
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

void CPackManager::RebuildStandardIndexes(AviRebuildHeaders &h, const AviRebuildVolume &volume) {
  // Standard indexes: rebuilt from the volume's entries of their stream,
  // offsets in the volume's own file, or blanked when none are left.
  CAviAddressList standardList;
  CollectVolumeAddresses(standardIndexPositions, volume.index, false, standardList);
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

bool CPackManager::BuildStandardIndexes(AviRebuildHeaders &h, const AviRebuildVolume &volume, int64_t room,
                                        CKorByteBuffer &index, DWORD &length) {
  length = 0;
  for (uint32_t s = 0; s < h.streams; ++s) {
    trace.Trace(50000, "CPackManager: Processing New Stream", static_cast<unsigned long long>(s));
    if (h.hasSuper[s]) h.superIndexes[s].ClearEntries();
  }

  // The volume's data chunks by RIFF form and stream; a chunk belongs to
  // the last form that begins before it.
  std::vector<AviLedgerChunk> chunks;
  std::vector<int64_t> forms;
  std::map<std::pair<size_t, uint16_t>, std::vector<size_t>> groups;
  try {
    dataChunks.Collect(volume.start, volume.end, chunks);
    CAviAddressList riffList;
    CollectVolumeAddresses(riffPositions, volume.index, true, riffList);
    for (uint32_t i = 0; i < riffList.Count(); ++i) forms.push_back(riffList.At(i).physical);
    if (forms.empty()) forms.push_back(0);
    for (size_t i = 0; i < chunks.size(); ++i) {
      const AviLedgerChunk &chunk = chunks[i];
      if (chunk.stream >= h.streams || !h.hasSuper[chunk.stream]) continue;
      const int64_t physical = PhysicalOffsetOf(chunk.position, false, volume.index, volume.start, headerLength);
      size_t form = static_cast<size_t>(std::upper_bound(forms.begin(), forms.end(), physical) - forms.begin());
      groups[{form == 0 ? 0 : form - 1, chunk.stream}].push_back(i);
    }
  } catch (...) {
    return false;
  }

  // Each index: "ix##", its header (two longs an entry, index of chunks,
  // entry count, chunk id, base offset) and per chunk the offset of its
  // data from the base and its size, bit 31 set for a chunk that is not a
  // key frame. Indexes that do not fit in the room are left out.
  std::vector<unsigned char> out;
  for (const auto &[key, members] : groups) {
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
    const int64_t base = forms[key.first];
    ix[0] = 'i';
    ix[1] = 'x';
    ix[2] = static_cast<unsigned char>('0' + s / 10);
    ix[3] = static_cast<unsigned char>('0' + s % 10);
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
    CRiffIndexBase view(ix, ix + whole);
    view.ParseIndex(true);
    const uint32_t units = Low32(StreamUnits(h.streamHeaders[s], members.size(), bytes));
    if (!h.superIndexes[s].AddEntry(static_cast<uint64_t>(volume.physicalEnd) + at, view, units, 0, 0)) {
      out.resize(at);  // the super index is full: an index nothing lists is left out
    }
  }
  if (out.empty() || !index.Reserve(static_cast<uint32_t>(out.size()))) return out.empty();
  // The multiplexer's standard indexes would list this volume's chunks a
  // second time: they become filler.
  CAviAddressList standardList;
  CollectVolumeAddresses(standardIndexPositions, volume.index, false, standardList);
  for (uint32_t i = 0; i < standardList.Count(); ++i) {
    const AviAddress &at = standardList.At(i);
    unsigned char id[4] = {};
    if (TransferVolumeBytes(volume.index, at.physical, id, 4, false) && id[0] == 'i' && id[1] == 'x') {
      memcpy(id, "JUNK", 4);
      TransferVolumeBytes(volume.index, at.physical, id, 4, true);
    }
  }
  memcpy(index.GetData(), out.data(), out.size());
  length = static_cast<DWORD>(out.size());
  return true;
}

uint64_t CPackManager::RebuildListSizes(const AviRebuildVolume &volume, int32_t totalsStream, int64_t appended) {
  // movi lists end where the next movi list or RIFF form begins, else at
  // the volume's end; RIFF forms at the next RIFF form.
  CAviAddressList moviList;
  CAviAddressList riffList;
  CollectVolumeAddresses(moviPositions, volume.index, true, moviList);
  CollectVolumeAddresses(riffPositions, volume.index, true, riffList);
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
      frameCount = dataChunks.CountRange(std::max(volume.start, volume.LogicalOf(at.physical)),
                                         volume.LogicalOf(stop), totalsStream);
    }
    trace.SetPosition(static_cast<uint64_t>(at.position));
    if (!LoadChunk(list, volume.index, at) || !list.IsType(kCodeRiff, kCodeAvi)) continue;
    if (list.SetChunkSize(at.physical, lastForm ? stop + appended : stop)) StoreChunk(list, volume.index, at);
  }
  return frameCount;
}

uint64_t CPackManager::RebuildStreamHeaders(AviRebuildHeaders &h, const AviRebuildVolume &volume) {
  AviAddress address;
  double durations[kMaxStreams] = {};
  double smallestEnd = DBL_MAX;
  uint64_t totalEntries = 0;
  for (uint32_t s = 0; s < h.streams; ++s) {
    if (h.hasSuper[s] && HeaderChunkAddress(h.superPositions[s], volume.index, address)) {
      trace.SetPosition(static_cast<uint64_t>(h.superPositions[s]));
      h.superIndexes[s].WriteIndex();
      StoreChunk(h.superIndexes[s], volume.index, address);
    }
    CAviHeaderBase &stream = h.streamHeaders[s];
    trace.SetPosition(static_cast<uint64_t>(streamHeaderPositions.At(s)));
    // The start is a whole number of units reached through seconds:
    // rounded, not cut down, so that 0.2 s at 8000 Hz stays 1600.
    uint64_t frame = 1;
    double unit = 0;
    stream.ConvertFrames(unit, frame, false);
    double seconds = h.startSeconds[s] + unit / 2;
    stream.ConvertFrames(seconds, frame, true);
    stream.SetStartFrame(Low32(frame));
    stream.ComputeDuration(volume.counts[s], volume.bytes[s], durations[s]);
    stream.SetLength(Low32(StreamUnits(stream, volume.counts[s], volume.bytes[s])));
    // A stream without chunks here does not end the volume's time.
    if (volume.counts[s] != 0 && h.startSeconds[s] + durations[s] < smallestEnd) {
      smallestEnd = h.startSeconds[s] + durations[s];
    }
    stream.UpdateHeader();
    if (HeaderChunkAddress(streamHeaderPositions.At(s), volume.index, address)) {
      StoreChunk(stream, volume.index, address);
    }
    if (h.totalsStream < 0 || static_cast<int32_t>(s) == h.totalsStream) totalEntries += volume.counts[s];
  }
  if (smallestEnd == DBL_MAX) smallestEnd = 0;
  trace.Trace(50001, "CPackManager: Maximum Presented Data Duration (seconds)", smallestEnd);
  // Each stream starts the next volume by as much as it ran past the
  // stream that ended first.
  for (uint32_t s = 0; s < h.streams; ++s) {
    if (volume.counts[s] == 0) continue;
    double next = h.startSeconds[s] + durations[s] - smallestEnd;
    h.startSeconds[s] = next > 0 ? next : 0;
  }
  return totalEntries;
}

void CPackManager::RebuildMainHeaders(AviRebuildHeaders &h, const AviRebuildVolume &volume, uint64_t frameCount,
                                      uint64_t totalFrames) {
  AviAddress address;
  if (avi.extendedHeaderPosition != 0 && HeaderChunkAddress(avi.extendedHeaderPosition, volume.index, address)) {
    trace.SetPosition(static_cast<uint64_t>(avi.extendedHeaderPosition));
    if (h.hasExtended) {
      h.extendedHeader.SetLength(Low32(totalFrames));
      h.extendedHeader.UpdateHeader();
      StoreChunk(h.extendedHeader, volume.index, address);
    } else {
      // A "dmlh" shorter than the full record (GStreamer writes only
      // dwTotalFrames): its first field is the count all the same.
      unsigned char head[12] = {};
      if (TransferVolumeBytes(volume.index, address.physical, head, 8, false) && memcmp(head, "dmlh", 4) == 0 &&
          GetLE32(head + 4) >= 4) {
        PutLE32(head + 8, Low32(totalFrames));
        TransferVolumeBytes(volume.index, address.physical + 8, head + 8, 4, true);
      }
    }
  }
  if (HeaderChunkAddress(avi.mainHeaderPosition, volume.index, address)) {
    trace.SetPosition(static_cast<uint64_t>(avi.mainHeaderPosition));
    h.mainHeader.SetLength(Low32(frameCount));
    h.mainHeader.UpdateHeader();
    StoreChunk(h.mainHeader, volume.index, address);
  }
}

BOOL CPackManager::RebuildAviVolumes() {
  if (streamFormat != kFormatAvi) return TRUE;
  SortUnique(superIndexPositions);
  SortUnique(streamHeaderPositions);
  if (!PrepareVolumes(TRUE)) return FALSE;
  SortUnique(standardIndexPositions);
  SortUnique(riffPositions);
  SortUnique(moviPositions);
  dataChunks.Prepare();
  // Key frames as the multiplexer's own indexes mark them, where they do;
  // "idx1" offsets count from the first movi list's id.
  dataChunks.ApplyIndexFlags(moviPositions.Count() != 0 ? moviPositions.At(0) + 8
                                                        : static_cast<int64_t>(headerLength) - 4);

  AviRebuildHeaders h;
  if (!LoadRebuildHeaders(h)) return FALSE;
  DropTrailingListHeaders();
  if (riffPositions.Count() != moviPositions.Count()) return FALSE;
  BlankCutLastChunk();
  BlankUnrenamedOldIndexes();

  for (int32_t v = 0; v < volumeCount; ++v) {
    AviRebuildVolume volume;
    volume.index = v;
    volume.start = GetVolumeStart(v);
    volume.end = volume.start + GetVolumeLength(v);
    volume.gap = v > 0 ? headerLength : 0;
    volume.physicalEnd = volume.end - volume.start + volume.gap;
    trace.Trace(50000, "CPackManager: Processing New Volume", static_cast<unsigned long long>(v));
    dataChunks.Tally(volume.start, volume.end, volume.counts, volume.bytes);

    h.volumeIndex.MergeRange(chunkIndex, volume.start, volume.end - 1, false);
    h.volumeIndex.ShiftOffsets(volume.gap - volume.start);
    trace.Trace(50000, "CPackManager: Volume Start", static_cast<unsigned long long>(volume.start));
    trace.Trace(50000, "CPackManager: Volume End", static_cast<unsigned long long>(volume.end));
    trace.Trace(50000, "CPackManager: Total Chunks In Volume",
                static_cast<unsigned long long>(h.volumeIndex.GetEntryCount()));

    // An OpenDML volume gets standard indexes over its own chunks behind
    // its data; a volume with a single movi list (AVI 1.0, or an OpenDML
    // volume holding one RIFF form) an "idx1" behind them. All of it goes in
    // only as far as it fits below the boundary.
    CKorByteBuffer standardIndexes;
    DWORD standardLength = 0;
    if (h.oldIndex) {
      RebuildStandardIndexes(h, volume);
    } else if (!BuildStandardIndexes(h, volume, boundary - volume.physicalEnd, standardIndexes, standardLength) ||
               standardLength == 0) {
      // No room for indexes of its own: the multiplexer's standard indexes
      // in the volume are rebuilt over its chunks instead.
      standardLength = 0;
      RebuildStandardIndexes(h, volume);
    }
    CKorByteBuffer oldIndex;
    DWORD oldIndexLength = 0;
    bool indexed = BuildOldIndex(volume, oldIndex, oldIndexLength) &&
                   volume.physicalEnd + static_cast<int64_t>(standardLength) + static_cast<int64_t>(oldIndexLength) <=
                       boundary;
    if (!indexed) oldIndexLength = 0;
    int64_t appended = static_cast<int64_t>(standardLength) + oldIndexLength;
    CKorByteBuffer tail;
    bool written = appended == 0;
    if (!written && tail.Reserve(static_cast<uint32_t>(appended))) {
      if (standardLength != 0) memcpy(tail.GetData(), standardIndexes.GetData(), standardLength);
      if (oldIndexLength != 0) memcpy(tail.GetData() + standardLength, oldIndex.GetData(), oldIndexLength);
      written = TransferVolumeBytes(v, volume.physicalEnd, tail.GetData(), static_cast<DWORD>(appended), true);
    }
    if (!written) {
      // Part of it may be on disk (a full disk): the file ends with the
      // volume's data again, so that no reader takes it for chunks.
      int64_t at = volume.physicalEnd;
      DWORD begin = FILE_BEGIN;
      if (!predicate->Seek(&volumes[v].handle, &at, nullptr, &begin) || !predicate->Truncate(&volumes[v].handle)) {
        unsigned char junk[4] = {'J', 'U', 'N', 'K'};
        TransferVolumeBytes(v, volume.physicalEnd, junk, 4, true);
      }
      writePointerPlaced = false;
      indexed = false;
      appended = 0;
      for (uint32_t s = 0; s < h.streams; ++s) {
        if (h.hasSuper[s]) h.superIndexes[s].ClearEntries();
      }
    }
    const uint64_t frameCount = RebuildListSizes(volume, h.totalsStream, appended);
    h.mainHeader.SetFlags(kAvifHasIndex, indexed);
    const uint64_t totalFrames = RebuildStreamHeaders(h, volume);
    RebuildMainHeaders(h, volume, frameCount, totalFrames);
  }
  return TRUE;
}
