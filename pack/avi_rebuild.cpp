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
#include <vector>

#include "pack/pack_manager.h"
#include "riff/avi_header_base.h"
#include "riff/byte_order.h"

namespace {

constexpr uint32_t kMaxStreams = 8;
// No chunk the rebuild patches comes near this; a size field claiming more
// is not loaded.
constexpr uint32_t kLoadLimit = 64u << 20;
constexpr uint32_t kVideoType = 0x73646976;  // "vids"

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

BOOL CPackManager::RebuildAviVolumes() {
  if (streamFormat != kFormatAvi) return TRUE;
  const int64_t header = headerLength;

  SortUnique(superIndexPositions);
  SortUnique(streamHeaderPositions);
  if (!PrepareVolumes(TRUE)) return FALSE;
  SortUnique(standardIndexPositions);
  SortUnique(riffPositions);
  SortUnique(moviPositions);
  dataChunks.Prepare();

  // A header chunk recorded in the header area lies at the same offset in
  // every volume; one recorded behind it only in the volume holding it.
  auto headerChunkAddress = [&](int64_t p, int32_t v, AviAddress &address) {
    if (p < header) {
      if (v != 0 && !headerAreaReplicated) return false;
      address = {p, p, true};
      return true;
    }
    int64_t start = GetVolumeStart(v);
    if (p < start || p >= start + GetVolumeLength(v)) return false;
    address = {p, PhysicalOffsetOf(p, false, v, start, header), false};
    return true;
  };

  AviAddress address;
  CAviHeaderBase mainHeader(0);
  if (avi.mainHeaderPosition == 0 || !headerChunkAddress(avi.mainHeaderPosition, 0, address) ||
      !LoadChunk(mainHeader, 0, address) || !mainHeader.ParseHeader(true)) {
    return FALSE;
  }
  mainHeader.SetFlags(kAvifHasIndex | kAvifMustUseIndex, false);

  CAviHeaderBase extendedHeader(0);
  bool hasExtended = avi.extendedHeaderPosition != 0 && headerChunkAddress(avi.extendedHeaderPosition, 0, address) &&
                     LoadChunk(extendedHeader, 0, address) && extendedHeader.ParseHeader(true);

  const uint32_t streams = std::min(kMaxStreams, streamHeaderPositions.Count());
  CAviHeaderBase streamHeaders[kMaxStreams] = {CAviHeaderBase(0), CAviHeaderBase(0), CAviHeaderBase(0),
                                               CAviHeaderBase(0), CAviHeaderBase(0), CAviHeaderBase(0),
                                               CAviHeaderBase(0), CAviHeaderBase(0)};
  double startSeconds[kMaxStreams] = {};
  int32_t totalsStream = -1;
  for (uint32_t s = 0; s < streams; ++s) {
    if (!headerChunkAddress(streamHeaderPositions.At(s), 0, address) ||
        !LoadChunk(streamHeaders[s], 0, address) || !streamHeaders[s].ParseHeader(true)) {
      return FALSE;
    }
    uint64_t frame = 0;
    streamHeaders[s].GetStartFrame(frame);
    streamHeaders[s].ConvertFrames(startSeconds[s], frame, false);
    if (totalsStream < 0 && RecordWord(streamHeaders[s], 8) == kVideoType) totalsStream = static_cast<int32_t>(s);
  }

  // Each super index belongs to the stream whose header precedes it (it
  // lies in that stream's list).
  CRiffIndexBase superIndexes[kMaxStreams] = {CRiffIndexBase(0), CRiffIndexBase(0), CRiffIndexBase(0),
                                              CRiffIndexBase(0), CRiffIndexBase(0), CRiffIndexBase(0),
                                              CRiffIndexBase(0), CRiffIndexBase(0)};
  int64_t superPositions[kMaxStreams] = {};
  bool hasSuper[kMaxStreams] = {};
  for (uint32_t i = 0; i < superIndexPositions.Count(); ++i) {
    int64_t p = superIndexPositions.At(i);
    int32_t owner = -1;
    for (uint32_t s = 0; s < streams; ++s) {
      if (streamHeaderPositions.At(s) < p) owner = static_cast<int32_t>(s);
    }
    if (owner < 0 || hasSuper[owner]) continue;
    if (!headerChunkAddress(p, 0, address) || !LoadChunk(superIndexes[owner], 0, address)) continue;
    superIndexes[owner].ParseIndex(true);
    uint32_t kind = 0;
    if (!superIndexes[owner].GetIndexKind(kind) || kind != kIndexSuper) continue;
    hasSuper[owner] = true;
    superPositions[owner] = p;
  }

  if (riffPositions.Count() != moviPositions.Count()) return FALSE;

  // "idx1" chunks that went to disk before the walk could rename them.
  for (uint32_t i = 0; i < unrenamedOldIndexPositions.Count(); ++i) {
    int64_t p = unrenamedOldIndexPositions.At(i);
    int32_t v = FindVolume(p);
    if (v < 0) continue;
    int64_t offset = PhysicalOffsetOf(p, p < header, v, GetVolumeStart(v), header);
    unsigned char junk[4] = {'J', 'U', 'N', 'K'};
    TransferVolumeBytes(v, offset, junk, 4, true);
  }

  CRiffIndexBase volumeIndex(12);
  CAviAddressList standardList;
  CAviAddressList moviList;
  CAviAddressList riffList;
  for (int32_t v = 0; v < volumeCount; ++v) {
    const int64_t start = GetVolumeStart(v);
    const int64_t end = start + GetVolumeLength(v);
    const int64_t gap = v > 0 ? header : 0;
    const int64_t physicalEnd = end - start + gap;
    auto logicalOf = [&](int64_t physical) { return physical + start - gap; };

    trace.Trace(50000, "CPackManager: Processing New Volume", static_cast<unsigned long long>(v));
    uint64_t counts[kLedgerStreams];
    uint64_t bytes[kLedgerStreams];
    dataChunks.Tally(start, end, counts, bytes);

    volumeIndex.MergeRange(chunkIndex, start, end - 1, false);
    volumeIndex.ShiftOffsets(gap - start);
    trace.Trace(50000, "CPackManager: Volume Start", static_cast<unsigned long long>(start));
    trace.Trace(50000, "CPackManager: Volume End", static_cast<unsigned long long>(end));
    trace.Trace(50000, "CPackManager: Total Chunks In Volume",
                static_cast<unsigned long long>(volumeIndex.GetEntryCount()));

    // Standard indexes: rebuilt from the volume's entries of their stream,
    // offsets in the volume's own file, or blanked when none are left.
    CollectVolumeAddresses(standardIndexPositions, v, false, standardList);
    for (uint32_t s = 0; s < streams; ++s) {
      trace.Trace(50000, "CPackManager: Processing New Stream", static_cast<unsigned long long>(s));
      if (hasSuper[s]) superIndexes[s].ClearEntries();
      for (uint32_t it = 0; FindNextPosition(standardList, &it, 0, physicalEnd - 1, v, static_cast<int32_t>(s));
           ++it) {
        const AviAddress &at = standardList.At(it);
        CRiffIndexBase standard(0);
        if (!LoadChunk(standard, v, at)) continue;
        standard.ParseIndex(true);
        standard.ClearEntries();
        standard.MergeStream(volumeIndex, static_cast<uint16_t>(s), false, true);
        if (standard.GetEntryCount() != 0) {
          standard.WriteIndex();
          uint64_t units = StreamUnits(streamHeaders[s], standard.GetEntryCount(), standard.GetTotalSize());
          if (hasSuper[s]) superIndexes[s].AddEntry(static_cast<uint64_t>(at.physical), standard, Low32(units), 0, 0);
        } else {
          RiffChunkInfo info;
          standard.GetChunkInfo(info);
          info.code = kCodeJunk;
          info.fourcc = GetLE32(reinterpret_cast<const unsigned char *>("JUNK"));
          standard.WriteHeader(info);
        }
        StoreChunk(standard, v, at);
      }
    }

    // movi lists end where the next movi list or RIFF form begins, else at
    // the volume's end; RIFF forms at the next RIFF form.
    CollectVolumeAddresses(moviPositions, v, true, moviList);
    CollectVolumeAddresses(riffPositions, v, true, riffList);
    CRiffChunkBase list(0);
    for (uint32_t i = 0; i < moviList.Count(); ++i) {
      const AviAddress &at = moviList.At(i);
      int64_t stop = physicalEnd;
      if (i + 1 < moviList.Count() && moviList.At(i + 1).physical < stop) stop = moviList.At(i + 1).physical;
      for (uint32_t r = 0; r < riffList.Count(); ++r) {
        int64_t p = riffList.At(r).physical;
        if (p > at.physical && p < stop) stop = p;
      }
      trace.SetPosition(static_cast<uint64_t>(at.position));
      if (!LoadChunk(list, v, at) || !list.IsType(kCodeList, kCodeMovi)) continue;
      if (list.SetChunkSize(at.physical, stop)) StoreChunk(list, v, at);
    }
    uint64_t frameCount = 0;
    for (uint32_t i = 0; i < riffList.Count(); ++i) {
      const AviAddress &at = riffList.At(i);
      int64_t stop = i + 1 < riffList.Count() ? riffList.At(i + 1).physical : physicalEnd;
      if (stop > physicalEnd) stop = physicalEnd;
      // A form in the header-area copy holds none of the previous volume's
      // chunks: its count starts at this volume's start.
      if (frameCount == 0) {
        frameCount = dataChunks.CountRange(std::max(start, logicalOf(at.physical)), logicalOf(stop), totalsStream);
      }
      trace.SetPosition(static_cast<uint64_t>(at.position));
      if (!LoadChunk(list, v, at) || !list.IsType(kCodeRiff, kCodeAvi)) continue;
      if (list.SetChunkSize(at.physical, stop)) StoreChunk(list, v, at);
    }

    // Stream headers and super indexes.
    double durations[kMaxStreams] = {};
    double smallestEnd = DBL_MAX;
    uint64_t totalEntries = 0;
    for (uint32_t s = 0; s < streams; ++s) {
      if (hasSuper[s] && headerChunkAddress(superPositions[s], v, address)) {
        trace.SetPosition(static_cast<uint64_t>(superPositions[s]));
        superIndexes[s].WriteIndex();
        StoreChunk(superIndexes[s], v, address);
      }
      trace.SetPosition(static_cast<uint64_t>(streamHeaderPositions.At(s)));
      // The start is a whole number of units reached through seconds:
      // rounded, not cut down, so that 0.2 s at 8000 Hz stays 1600.
      uint64_t frame = 1;
      double unit = 0;
      streamHeaders[s].ConvertFrames(unit, frame, false);
      double seconds = startSeconds[s] + unit / 2;
      streamHeaders[s].ConvertFrames(seconds, frame, true);
      streamHeaders[s].SetStartFrame(Low32(frame));
      streamHeaders[s].ComputeDuration(counts[s], bytes[s], durations[s]);
      streamHeaders[s].SetLength(Low32(StreamUnits(streamHeaders[s], counts[s], bytes[s])));
      // A stream without chunks here does not end the volume's time.
      if (counts[s] != 0 && startSeconds[s] + durations[s] < smallestEnd) {
        smallestEnd = startSeconds[s] + durations[s];
      }
      streamHeaders[s].UpdateHeader();
      if (headerChunkAddress(streamHeaderPositions.At(s), v, address)) StoreChunk(streamHeaders[s], v, address);
      if (totalsStream < 0 || static_cast<int32_t>(s) == totalsStream) totalEntries += counts[s];
    }
    if (smallestEnd == DBL_MAX) smallestEnd = 0;
    trace.Trace(50001, "CPackManager: Maximum Presented Data Duration (seconds)", smallestEnd);
    // Each stream starts the next volume by as much as it ran past the
    // stream that ended first.
    for (uint32_t s = 0; s < streams; ++s) {
      if (counts[s] == 0) continue;
      double next = startSeconds[s] + durations[s] - smallestEnd;
      startSeconds[s] = next > 0 ? next : 0;
    }

    if (hasExtended && headerChunkAddress(avi.extendedHeaderPosition, v, address)) {
      trace.SetPosition(static_cast<uint64_t>(avi.extendedHeaderPosition));
      extendedHeader.SetLength(Low32(totalEntries));
      extendedHeader.UpdateHeader();
      StoreChunk(extendedHeader, v, address);
    }
    if (headerChunkAddress(avi.mainHeaderPosition, v, address)) {
      trace.SetPosition(static_cast<uint64_t>(avi.mainHeaderPosition));
      mainHeader.SetLength(Low32(frameCount));
      mainHeader.UpdateHeader();
      StoreChunk(mainHeader, v, address);
    }
  }
  return TRUE;
}
