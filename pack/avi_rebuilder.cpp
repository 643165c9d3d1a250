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
#include <string>
#include <vector>

#include "pack/avi_rebuilder.h"
#include "pack/avi_rebuild_parts.h"
#include "riff/avi_header_base.h"
#include "util/byte_codec.h"

namespace {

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

}  // namespace

CAviRebuilder::CAviRebuilder(CUtilExtendedFile &file, CAviTracker &tracker, CStreamValidationFile &trace)
    : file(file),
      records(tracker.Records()),
      headerLength(tracker.VolumeHeaderSize()),
      mainHeaderPosition(tracker.MainHeaderPosition()),
      extendedHeaderPosition(tracker.ExtendedHeaderPosition()),
      trace(trace),
      headerAreaReplicated(false) {}

BOOL CAviRebuilder::TransferVolumeBytes(int32_t volume, int64_t offset, void *buffer, DWORD length,
                                       bool write) {
  if (offset < 0) return FALSE;
  int64_t limit = file.GetVolumeLength(volume);
  DWORD done = 0;
  if (offset <= limit) {
    BOOL ok = write ? file.WriteVolumeAt(volume, offset, buffer, length, &done)
                    : file.ReadVolumeAt(volume, offset, buffer, length, &done);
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
    if (!file.ReadVolumeAt(volume, limit, span.GetData(), static_cast<DWORD>(lead), &done) || done != lead) {
      return FALSE;
    }
    memcpy(span.GetData() + lead, buffer, length);
    return file.WriteVolumeAt(volume, limit, span.GetData(), static_cast<DWORD>(whole), &done) && done == whole;
  }
  if (!file.ReadVolumeAt(volume, limit, span.GetData(), static_cast<DWORD>(whole), &done) || done != whole) {
    return FALSE;
  }
  memcpy(buffer, span.GetData() + lead, length);
  return TRUE;
}

BOOL CAviRebuilder::LoadChunk(CRiffChunkBase &object, int32_t volume, const AviAddress &address) {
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

void CAviRebuilder::StoreChunk(CRiffChunkBase &object, int32_t volume, const AviAddress &address) {
  unsigned char *start = nullptr;
  if (!object.GetStart(start)) return;
  TransferVolumeBytes(volume, address.physical, start, object.GetSize(true), true);
}

BOOL CAviRebuilder::FindNextPosition(const CAviAddressList &list, uint32_t *iterator, int64_t from,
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

void CAviRebuilder::CollectVolumeAddresses(const CPositionList &list, int32_t volume, bool withHeaderArea,
                                          CAviAddressList &out) {
  out.Clear();
  const int64_t start = file.GetVolumeStart(volume);
  const int64_t end = start + file.GetVolumeLength(volume);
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

BOOL CAviRebuilder::PrepareVolumes(BOOL replicate) {
  headerAreaReplicated = false;
  if (headerLength == 0 || file.VolumeCount() == 0) return FALSE;
  CKorByteBuffer area;
  if (!area.Reserve(headerLength)) return FALSE;
  DWORD done = 0;
  BOOL ok = file.ReadVolumeAt(0, 0, area.GetData(), headerLength, &done) && done == headerLength;
  for (int32_t v = 1; ok && v < file.VolumeCount(); ++v) {
    ok = file.WriteVolumeAt(v, 0, area.GetData(), headerLength, &done) && done == headerLength;
  }
  headerAreaReplicated = ok && replicate;
  return ok;
}

// What the rebuild loads once and carries from volume to volume: the header
// chunks, each stream's start in seconds and its super index.
bool CAviRebuilder::HeaderChunkAddress(int64_t position, int32_t volume, AviAddress &address) {
  // A header chunk recorded in the header area lies at the same offset in
  // every volume; one recorded behind it only in the volume holding it.
  const int64_t header = headerLength;
  if (position < header) {
    if (volume != 0 && !headerAreaReplicated) return false;
    address = {position, position, true};
    return true;
  }
  int64_t start = file.GetVolumeStart(volume);
  if (position < start || position >= start + file.GetVolumeLength(volume)) return false;
  address = {position, PhysicalOffsetOf(position, false, volume, start, header), false};
  return true;
}

BOOL CAviRebuilder::LoadRebuildHeaders(AviRebuildHeaders &h) {
  AviAddress address;
  if (mainHeaderPosition == 0 || !HeaderChunkAddress(mainHeaderPosition, 0, address) ||
      !LoadChunk(h.mainHeader, 0, address) || !h.mainHeader.ParseHeader(true)) {
    return FALSE;
  }
  h.mainHeader.SetFlags(kAvifHasIndex | kAvifMustUseIndex, false);
  h.oldIndex = records.superIndexPositions.Count() == 0;
  h.hasExtended = extendedHeaderPosition != 0 && HeaderChunkAddress(extendedHeaderPosition, 0, address) &&
                  LoadChunk(h.extendedHeader, 0, address) && h.extendedHeader.ParseHeader(true);

  h.streams = std::min(kMaxStreams, records.streamHeaderPositions.Count());
  for (uint32_t s = 0; s < h.streams; ++s) {
    if (!HeaderChunkAddress(records.streamHeaderPositions.At(s), 0, address) ||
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
  for (uint32_t i = 0; i < records.superIndexPositions.Count(); ++i) {
    int64_t p = records.superIndexPositions.At(i);
    int32_t owner = -1;
    for (uint32_t s = 0; s < h.streams; ++s) {
      if (records.streamHeaderPositions.At(s) < p) owner = static_cast<int32_t>(s);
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

void CAviRebuilder::BlankUnrenamedOldIndexes() {
  // "idx1" chunks that went to disk before the walk could rename them.
  const int64_t header = headerLength;
  for (uint32_t i = 0; i < records.unrenamedOldIndexPositions.Count(); ++i) {
    int64_t p = records.unrenamedOldIndexPositions.At(i);
    int32_t v = file.FindVolume(p);
    if (v < 0) continue;
    int64_t offset = PhysicalOffsetOf(p, p < header, v, file.GetVolumeStart(v), header);
    unsigned char junk[4] = {'J', 'U', 'N', 'K'};
    TransferVolumeBytes(v, offset, junk, 4, true);
  }
}

void CAviRebuilder::RewriteResizedChunks() {
  const int64_t header = headerLength;
  for (uint32_t i = 0; i < records.resizedChunkPositions.Count(); ++i) {
    const int64_t p = records.resizedChunkPositions.At(i);
    uint32_t size = 0;
    const int32_t v = file.FindVolume(p);
    if (v < 0 || !records.dataChunks.SizeAt(p, size)) continue;
    unsigned char field[4];
    PutLE32(field, size);
    TransferVolumeBytes(v, PhysicalOffsetOf(p, p < header, v, file.GetVolumeStart(v), header) + 4, field, 4, true);
  }
}

void CAviRebuilder::DropTrailingListHeaders() {
  if (file.VolumeCount() == 0) return;
  const int32_t last = file.VolumeCount() - 1;
  int64_t end = file.GetVolumeStart(last) + file.GetVolumeLength(last);
  for (;;) {
    CPositionList *list = nullptr;
    if (records.riffPositions.Count() != 0 && records.riffPositions.At(records.riffPositions.Count() - 1) + 12 == end) {
      list = &records.riffPositions;
    } else if (records.moviPositions.Count() != 0 && records.moviPositions.At(records.moviPositions.Count() - 1) + 12 == end) {
      list = &records.moviPositions;
    }
    if (list == nullptr) return;
    end -= 12;
    list->RemoveAt(list->Count() - 1);
    const int64_t start = file.GetVolumeStart(last);
    if (end < start) return;  // in the header area: nothing of a volume's own to blank
    unsigned char junk[8] = {'J', 'U', 'N', 'K', 4, 0, 0, 0};
    TransferVolumeBytes(last, PhysicalOffsetOf(end, false, last, start, headerLength), junk, 8, true);
  }
}

void CAviRebuilder::BlankCutLastChunk() {
  if (file.VolumeCount() == 0) return;
  const int32_t last = file.VolumeCount() - 1;
  const int64_t start = file.GetVolumeStart(last);
  const int64_t end = start + file.GetVolumeLength(last);
  int64_t cut = 0;
  if (!records.dataChunks.DropCutChunk(end, cut)) return;
  // Fewer than a header's bytes left of it: nothing to write a filler into.
  if (end - cut < 8 || cut < start + (last == 0 ? static_cast<int64_t>(headerLength) : 0)) return;
  unsigned char junk[8] = {'J', 'U', 'N', 'K'};
  PutLE32(junk + 4, static_cast<uint32_t>(end - cut - 8));
  TransferVolumeBytes(last, PhysicalOffsetOf(cut, false, last, start, headerLength), junk, 8, true);
  cutFiller = cut;
  trace.Trace(50000, "CPackManager: Cut Chunk Blanked", static_cast<unsigned long long>(cut));
}

bool CAviRebuilder::ReleaseCutFiller() {
  if (cutFiller < 0) return false;
  const int32_t last = file.VolumeCount() - 1;
  const int64_t at = PhysicalOffsetOf(cutFiller, false, last, file.GetVolumeStart(last), headerLength);
  const int64_t cut = cutFiller;
  cutFiller = -1;
  if (!file.TruncateVolumeAt(last, at)) return false;
  releasedEnd = cut;
  trace.Trace(50000, "CPackManager: Cut Chunk Released For The Indexes", static_cast<unsigned long long>(cut));
  return true;
}

bool CAviRebuilder::ReleaseTrailingChunks(int64_t need) {
  const int32_t last = file.VolumeCount() - 1;
  const int64_t start = file.GetVolumeStart(last);
  const int64_t end = releasedEnd >= 0 ? releasedEnd : start + file.GetVolumeLength(last);
  const int64_t first = start + (last == 0 ? static_cast<int64_t>(headerLength) : 0);
  // The volume keeps its first chunk.
  if (records.dataChunks.CountRange(first, end, -1) < 2) return false;
  int64_t cut = end;
  int64_t position = 0;
  while (end - cut < need && records.dataChunks.CountRange(first, cut, -1) > 1 &&
         records.dataChunks.DropLast(first, cut, position)) {
    cut = position;
    ++givenUpChunks;
  }
  if (cut == end) return false;
  if (!file.TruncateVolumeAt(last, PhysicalOffsetOf(cut, false, last, start, headerLength))) return false;
  releasedEnd = cut;
  trace.Trace(50000, "CPackManager: Chunks Released For The Indexes From", static_cast<unsigned long long>(cut));
  return true;
}

uint64_t CAviRebuilder::RebuildStreamHeaders(AviRebuildHeaders &h, const AviRebuildVolume &volume) {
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
    trace.SetPosition(static_cast<uint64_t>(records.streamHeaderPositions.At(s)));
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
    if (HeaderChunkAddress(records.streamHeaderPositions.At(s), volume.index, address)) {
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

void CAviRebuilder::RebuildMainHeaders(AviRebuildHeaders &h, const AviRebuildVolume &volume, uint64_t frameCount,
                                      uint64_t totalFrames) {
  AviAddress address;
  if (extendedHeaderPosition != 0 && HeaderChunkAddress(extendedHeaderPosition, volume.index, address)) {
    trace.SetPosition(static_cast<uint64_t>(extendedHeaderPosition));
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
  if (HeaderChunkAddress(mainHeaderPosition, volume.index, address)) {
    trace.SetPosition(static_cast<uint64_t>(mainHeaderPosition));
    h.mainHeader.SetLength(Low32(frameCount));
    h.mainHeader.UpdateHeader();
    StoreChunk(h.mainHeader, volume.index, address);
  }
}

BOOL CAviRebuilder::RebuildAviVolumes() {
  AviRebuildHeaders h;
  if (!PrepareRebuild(h)) return FALSE;
  for (int32_t v = 0; v < file.VolumeCount(); ++v) RebuildVolume(h, v);
  return TRUE;
}

BOOL CAviRebuilder::PrepareRebuild(AviRebuildHeaders &h) {
  SortUnique(records.superIndexPositions);
  SortUnique(records.streamHeaderPositions);
  if (!PrepareVolumes(TRUE)) return FALSE;
  SortUnique(records.standardIndexPositions);
  SortUnique(records.riffPositions);
  SortUnique(records.moviPositions);
  records.dataChunks.Prepare();
  // Key frames as the multiplexer's own indexes mark them, where they do;
  // "idx1" offsets count from the first movi list's id.
  records.dataChunks.ApplyIndexFlags(records.moviPositions.Count() != 0 ? records.moviPositions.At(0) + 8
                                                                        : static_cast<int64_t>(headerLength) - 4);
  if (!LoadRebuildHeaders(h)) return FALSE;
  DropTrailingListHeaders();
  if (records.riffPositions.Count() != records.moviPositions.Count()) return FALSE;
  BlankCutLastChunk();
  BlankUnrenamedOldIndexes();
  RewriteResizedChunks();
  return TRUE;
}

void CAviRebuilder::RebuildVolume(AviRebuildHeaders &h, int32_t v) {
  AviRebuildVolume volume;
  volume.index = v;
  volume.start = file.GetVolumeStart(v);
  volume.end = volume.start + file.GetVolumeLength(v);
  if (v == file.VolumeCount() - 1 && releasedEnd >= 0) volume.end = releasedEnd;
  volume.gap = v > 0 ? headerLength : 0;
  volume.physicalEnd = volume.end - volume.start + volume.gap;
  trace.Trace(50000, "CPackManager: Processing New Volume", static_cast<unsigned long long>(v));
  records.dataChunks.Tally(volume.start, volume.end, volume.counts, volume.bytes);

  h.volumeIndex.MergeRange(records.chunkIndex, volume.start, volume.end - 1, false);
  h.volumeIndex.ShiftOffsets(volume.gap - volume.start);
  trace.Trace(50000, "CPackManager: Volume Start", static_cast<unsigned long long>(volume.start));
  trace.Trace(50000, "CPackManager: Volume End", static_cast<unsigned long long>(volume.end));
  trace.Trace(50000, "CPackManager: Total Chunks In Volume",
              static_cast<unsigned long long>(h.volumeIndex.GetEntryCount()));

  bool indexed = false;
  int64_t appended = AppendVolumeIndexes(h, volume, indexed);
  const int64_t endBeforeRelease = volume.end;
  // Indexes that did not reach the disk (a full disk, a file-size limit)
  // take the room of the last volume's cut chunk, and when that is not
  // enough, of whole chunks at its end, the latest first: a volume without
  // an index plays, but no player can seek in it.
  for (int attempt = 0; appendFailed && attempt < 4; ++attempt) {
    const int64_t need = (lastAppendSize + (16 << 10)) << attempt;
    if (!ReleaseCutFiller() && !ReleaseTrailingChunks(need)) break;
    if (v == file.VolumeCount() - 1) {
      volume.end = releasedEnd;
      volume.physicalEnd = volume.end - volume.start + volume.gap;
      records.dataChunks.Tally(volume.start, volume.end, volume.counts, volume.bytes);
    }
    appended = AppendVolumeIndexes(h, volume, indexed);
  }
  if (givenUpChunks != 0 && warnings != nullptr) {
    const std::string what = "the last " + std::to_string(givenUpChunks) +
                             (givenUpChunks == 1 ? " chunk (" : " chunks (") +
                             std::to_string(endBeforeRelease - volume.end) +
                             " bytes) that reached the disk gave their room to the volume's index";
    warnings->Note(SplitWarningKind::kIndexRoom, volume.end, what.c_str());
    givenUpChunks = 0;
  }
  const uint64_t frameCount = RebuildListSizes(volume, h.totalsStream, appended);
  h.mainHeader.SetFlags(kAvifHasIndex, indexed);
  const uint64_t totalFrames = RebuildStreamHeaders(h, volume);
  RebuildMainHeaders(h, volume, frameCount, totalFrames);
}

int64_t CAviRebuilder::AppendVolumeIndexes(AviRebuildHeaders &h, const AviRebuildVolume &volume, bool &indexed) {
  // An OpenDML volume gets standard indexes over its own chunks behind its
  // data; a volume with a single movi list (AVI 1.0, or an OpenDML volume
  // holding one RIFF form) an "idx1" behind them. All of it goes in only as
  // far as it fits below the boundary.
  const int64_t boundary = file.Boundary();
  CKorByteBuffer standardIndexes;
  DWORD standardLength = 0;
  if (h.oldIndex) {
    RebuildStandardIndexes(h, volume);
  } else if (!BuildStandardIndexes(h, volume, boundary - volume.IndexStart(), standardIndexes, standardLength) ||
             standardLength == 0) {
    // No room for indexes of its own: the multiplexer's standard indexes
    // in the volume are rebuilt over its chunks instead.
    standardLength = 0;
    RebuildStandardIndexes(h, volume);
  }
  CKorByteBuffer oldIndex;
  DWORD oldIndexLength = 0;
  indexed = BuildOldIndex(volume, oldIndex, oldIndexLength) &&
            volume.IndexStart() + static_cast<int64_t>(standardLength) + static_cast<int64_t>(oldIndexLength) <=
                boundary;
  if (!indexed) oldIndexLength = 0;
  const int64_t indexes = static_cast<int64_t>(standardLength) + oldIndexLength;
  const int64_t pad = indexes != 0 ? volume.IndexStart() - volume.physicalEnd : 0;
  const int64_t appended = pad + indexes;
  CKorByteBuffer tail;
  bool written = appended == 0;
  if (!written && tail.Reserve(static_cast<uint32_t>(appended))) {
    if (pad != 0) tail.GetData()[0] = 0;
    if (standardLength != 0) memcpy(tail.GetData() + pad, standardIndexes.GetData(), standardLength);
    if (oldIndexLength != 0) memcpy(tail.GetData() + pad + standardLength, oldIndex.GetData(), oldIndexLength);
    written = TransferVolumeBytes(volume.index, volume.physicalEnd, tail.GetData(), static_cast<DWORD>(appended),
                                  true);
  }
  // Only room can help indexes that met a full disk or a file-size limit.
  const DWORD error = written ? ERROR_SUCCESS : GetLastError();
  appendFailed = error == ERROR_DISK_FULL || error == ERROR_FILE_TOO_LARGE;
  lastAppendSize = appended;
  if (written) return appended;
  UndoAppend(h, volume);
  indexed = false;
  return 0;
}

void CAviRebuilder::UndoAppend(AviRebuildHeaders &h, const AviRebuildVolume &volume) {
  // Part of it may be on disk (a full disk).
  if (!file.TruncateVolumeAt(volume.index, volume.physicalEnd)) {
    unsigned char junk[4] = {'J', 'U', 'N', 'K'};
    TransferVolumeBytes(volume.index, volume.physicalEnd, junk, 4, true);
  }
  for (uint32_t s = 0; s < h.streams; ++s) {
    if (h.hasSuper[s]) h.superIndexes[s].ClearEntries();
  }
}
