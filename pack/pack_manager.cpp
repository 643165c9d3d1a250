#include "pack/pack_manager.h"

#include <cstring>

#include "media/mpeg_units.h"
#include "pack/avi_rebuilder.h"
#include "util/byte_codec.h"
#include "pack/mkv_finish.h"

CPackManager::CPackManager()
    : route(SplitRoute::kNone),
      probeCount(0),
      ps(trace),
      aviTracker(state, trace, View()),
      esChecked(false),
      mkvFinished(false),
      mp4Finished(false) {
  tsSplitter.ReportTo(&trace);
  esSplitter.ReportTo(&trace);
  mp4Splitter.ReportTo(&trace);
  mkvSplitter.ReportTo(&trace);
  CStreamSplitter *const splitters[] = {&ps, &aviTracker, &tsSplitter, &esSplitter, &mp4Splitter, &mkvSplitter};
  for (CStreamSplitter *splitter : splitters) splitter->WarnTo(&warnings);
  ResetStreamState(TRUE);
}

CPackManager::~CPackManager() { ResetStreamState(TRUE); }

BOOL CPackManager::Write(const void *data, DWORD length, DWORD *written, int64_t reserved,
                         BOOL reserveMargin, DWORD hint) {
  aviTracker.NoteTransfer(length);
  const int32_t countBefore = volumeCount;
  // A write through the pin's stream (no reserve margin) is placed by the
  // muxer and cannot be offered again: the Matroska splitter takes it whole.
  if (route == SplitRoute::kMatroska && !reserveMargin) hint = kHintRelease;
  BOOL result = CUtilExtendedFile::Write(data, length, written, reserved, reserveMargin, hint);
  // The clock counts what went out (only a write the schedule looked at).
  schedule.Written(static_cast<const uint8_t *>(data), *written);
  // A splitter chose a split point in a write that was not near the
  // boundary: the next bytes go to a new volume.
  const BOOL rolled = RollOverWhereRequested(result);
  if (volumeCount > countBefore) schedule.VolumeOpened(volumeStarts[volumeCount - 1]);
  if (!rolled) return FALSE;
  if (route == SplitRoute::kMatroska && !WriteMkvPatches()) return FALSE;
  return result;
}

BOOL CPackManager::WriteMkvPatches() {
  for (const MkvPatch &patch : mkvSplitter.TakePatches()) {
    const int32_t volume = FindVolume(patch.position);
    if (volume < 0) continue;
    const int64_t header = volume == 0 ? 0 : static_cast<int64_t>(GetVolumeHeaderSize());
    const int64_t offset = header + patch.position - GetVolumeStart(volume);
    if (!WriteIntoVolume(volume, offset, patch.bytes)) return FALSE;
  }
  return TRUE;
}

bool CPackManager::WriteIntoVolume(int32_t index, int64_t offset, const std::vector<uint8_t> &bytes) {
  CExclusiveHold hold(lock);
  if (predicate == nullptr || index < 0 || index >= volumeCount || offset < 0) return false;
  HANDLE *handle = &volumeHandles[index];
  int64_t zero = 0;
  uint64_t remembered = 0;
  DWORD current = FILE_CURRENT;
  if (!predicate->Seek(handle, &zero, &remembered, &current)) return false;
  DWORD begin = FILE_BEGIN;
  DWORD length = static_cast<DWORD>(bytes.size());
  DWORD done = 0;
  int64_t at = offset;
  const bool written = predicate->Seek(handle, &at, nullptr, &begin) &&
                       predicate->Write(handle, bytes.data(), &length, &done) && done == bytes.size();
  int64_t back = static_cast<int64_t>(remembered);
  const bool restored = predicate->Seek(handle, &back, nullptr, &begin) != FALSE;
  return written && restored;
}

bool CPackManager::FinishMkvVolumes() {
  MkvSetAccess access;
  access.volumes = volumeCount;
  access.start = [this](int32_t v) { return GetVolumeStart(v); };
  access.dataBytes = [this](int32_t v) { return GetVolumeLength(v); };
  access.headBytes = mkvSplitter.VolumeHeaderSize();
  access.write = [this](int32_t v, int64_t offset, const std::vector<uint8_t> &bytes) {
    return WriteIntoVolume(v, offset, bytes);
  };
  access.truncate = [this](int32_t v, int64_t offset) { return TruncateVolumeAt(v, offset) != FALSE; };
  CMkvFinisher finisher(mkvSplitter.Records(), access);
  return finisher.FinishVolumes();
}

bool CPackManager::FinishMp4Volumes() {
  const int32_t volume = volumeCount - 1;
  const int64_t head = volume == 0 ? 0 : static_cast<int64_t>(GetVolumeHeaderSize());
  CMp4Splitter::Ending ending;
  if (!mp4Splitter.EndingOf(head + GetVolumeLength(volume), &ending)) return true;
  trace.Trace(50000, "CPackManager: the stream ended inside an MP4 fragment; the last volume plays to its last whole "
                     "fragment, volume count", static_cast<unsigned long long>(volumeCount));
  for (const auto &write : ending.writes) {
    if (!WriteIntoVolume(volume, write.first, write.second)) return false;
  }
  return ending.keep < 0 || TruncateVolumeAt(volume, ending.keep) != FALSE;
}

BOOL CPackManager::Read(void *buffer, DWORD length, DWORD *read) {
  aviTracker.NoteTransfer(length);
  return CUtilExtendedFile::Read(buffer, length, read);
}

SplitRoute CPackManager::RouteOf(DWORD code) {
  if (IsTransportStreamFormat(code)) return SplitRoute::kTransport;
  const DWORD family = StreamFormatFamilyOf(code);
  if (IsMpegProgramFamily(family)) return SplitRoute::kProgram;
  if (family == kFamilyAvi) return SplitRoute::kAvi;
  if (code == kFormatFragmentedMp4) return SplitRoute::kMp4;
  if (IsMatroskaFormat(code)) return SplitRoute::kMatroska;
  // 0x0803 and AC-3 take the elementary route at their first write, if
  // their bytes show frames (ChooseElementaryRoute).
  return SplitRoute::kNone;
}

const CPackManager::RouteHooks &CPackManager::HooksOf(SplitRoute route) {
  static const RouteHooks kHooks[] = {
      {&CPackManager::ProbeNothing, &CPackManager::ScanNothing},      // kNone
      {&CPackManager::ProbeProgram, &CPackManager::ScanWithSplitter}, // kProgram
      {&CPackManager::ProbeNothing, &CPackManager::ScanWithSplitter}, // kTransport
      {&CPackManager::ProbeNothing, &CPackManager::ScanWithSplitter}, // kElementary
      {&CPackManager::ProbeAvi, &CPackManager::TrackAvi},             // kAvi
      {&CPackManager::ProbeNothing, &CPackManager::ScanWithSplitter}, // kMp4
      {&CPackManager::ProbeNothing, &CPackManager::ScanWithSplitter}, // kMatroska
  };
  return kHooks[static_cast<size_t>(route)];
}

CStreamSplitter *CPackManager::Splitter() {
  CStreamSplitter *const splitters[] = {nullptr, &ps, &tsSplitter, &esSplitter, nullptr, &mp4Splitter, &mkvSplitter};
  return splitters[static_cast<size_t>(route)];
}

BOOL CPackManager::SetStreamFormat(DWORD code) {
  BOOL result = CUtilExtendedFile::SetStreamFormat(code);
  ResetStreamState(TRUE);
  switch (StreamFormatHandling(streamFormat)) {
    case StreamHandling::kProbed:
      state.phase = PackPhase::kProbing;
      state.notConfigured = false;
      return result;
    case StreamHandling::kScanned:
      // Transport streams learn their packets and program as they are
      // scanned; elementary streams show their codec in the first write.
      state.phase = PackPhase::kScanning;
      state.notConfigured = false;
      return result;
    case StreamHandling::kPassedThrough:
      state.phase = PackPhase::kPassThrough;
      state.notConfigured = false;
      return result;
    case StreamHandling::kRefused:
      break;
  }
  state.phase = PackPhase::kPassThrough;
  streamFormat = kFormatUnknown;
  route = SplitRoute::kNone;
  ps.SetFormat(streamFormat);
  return FALSE;
}

void CPackManager::ResetStreamState(BOOL probe) {
  state = PackState{};
  state.phase = probe ? PackPhase::kProbing : PackPhase::kPassThrough;
  state.notConfigured = true;
  route = RouteOf(streamFormat);
  probeCount = 0;
  ps.SetFormat(streamFormat);
  ps.Reset();
  aviTracker.Reset();
  tsSplitter.Reset();
  esSplitter.Reset();
  mp4Splitter.Reset();
  mkvSplitter.Reset();
  esChecked = false;
  mkvFinished = false;
  mp4Finished = false;
  aviFrameMicroseconds = 0;
  // A request of an earlier stream is not this one's.
  schedule.ClearRequest();
  FollowClock();
}

void CPackManager::FollowClock() {
  switch (route) {
    case SplitRoute::kProgram: schedule.Reset(ClockSource::kPackScr); break;
    case SplitRoute::kTransport: schedule.Reset(ClockSource::kTransportPcr); break;
    case SplitRoute::kElementary:
      if (esSplitter.Video() != VideoCodec::kUnknown) {
        schedule.Reset(ClockSource::kVideoFrames, esSplitter.Video());
      } else {
        schedule.Reset(ClockSource::kAudioFrames, VideoCodec::kUnknown, esSplitter.Audio());
      }
      break;
    case SplitRoute::kMp4: schedule.Reset(ClockSource::kIsoFragments); break;
    case SplitRoute::kMatroska: schedule.Reset(ClockSource::kMatroskaBlocks); break;
    case SplitRoute::kNone:
    case SplitRoute::kAvi: schedule.Reset(ClockSource::kNone); break;
  }
}

bool CPackManager::SetMaxVolumeDuration(int64_t duration) {
  if (duration < 0) return false;
  maxVolumeDuration = duration;
  // 100 ns units to 90 kHz ticks, rounded up: a volume lasts at least this.
  const int64_t limit = INT64_MAX / 9;
  schedule.SetMaxDuration(duration >= limit ? limit / 1000 : (duration * 9 + 999) / 1000);
  return true;
}

BOOL CPackManager::IsStreamAware(DWORD mode) {
  (void)mode;
  return state.phase != PackPhase::kPassThrough;
}

DWORD CPackManager::GetVolumeHeaderSize() {
  if (CStreamSplitter *splitter = Splitter()) return splitter->VolumeHeaderSize();
  return route == SplitRoute::kAvi ? aviTracker.VolumeHeaderSize() : 0;
}

const BYTE *CPackManager::GetVolumeHeader(DWORD *size, BOOL flag) {
  (void)flag;
  if (size == nullptr) return nullptr;
  const uint32_t aviHeaderArea = route == SplitRoute::kAvi ? aviTracker.VolumeHeaderSize() : 0;
  if (aviHeaderArea != 0 && state.phase == PackPhase::kTracking && volumeCount != 0) {
    // A new AVI volume begins with a copy of the first volume's header area
    // as it stands (CAviTracker::VolumeHeader).
    uint32_t copied = 0;
    const BYTE *area = aviTracker.VolumeHeader(&copied);
    *size = copied;
    return area;
  }
  uint32_t bytes = 0;
  const uint8_t *header = nullptr;
  if (CStreamSplitter *splitter = Splitter()) {
    header = splitter->VolumeHeader(&bytes);
  } else {
    // No splitter has a header: the size is the program stream block's, as
    // the extended file has always been told.
    ps.VolumeHeader(&bytes);
    if (aviHeaderArea != 0) header = ps.HeaderBlock();
  }
  *size = bytes;
  return header;
}

const BYTE *CPackManager::GetVolumeTail(DWORD *size) {
  uint32_t bytes = 0;
  const uint8_t *tail = ps.VolumeTail(&bytes);
  if (size != nullptr) *size = bytes;
  return tail;
}

BOOL CPackManager::IsSplitPending() {
  CStreamSplitter *splitter = Splitter();
  return splitter != nullptr && splitter->IsSplitPending(View()) ? TRUE : FALSE;
}

void CPackManager::EndProbing() {
  if (ps.HoldsHeaderBlock()) {
    state.phase = PackPhase::kScanningWithHeader;
  } else if (aviTracker.VolumeHeaderSize() != 0) {
    state.phase = PackPhase::kTracking;
  } else {
    state.phase = PackPhase::kScanning;
  }
}

bool CPackManager::ChooseElementaryRoute(const BYTE *data, DWORD length) {
  // Bytes that start with a pack are a program stream, whatever the code.
  esChecked = true;
  if (!IsPackStartAt(data, length, 0) && esSplitter.Recognise(data, length)) {
    route = SplitRoute::kElementary;
    state.phase = PackPhase::kScanning;
    FollowClock();
    return true;
  }
  if (state.phase != PackPhase::kScanning) return true;
  state.phase = PackPhase::kPassThrough;
  return false;
}

BOOL CPackManager::ProcessData(void *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  if (data == nullptr || length == nullptr) return FALSE;
  BYTE *bytes = static_cast<BYTE *>(data);
  if (IsElementaryStreamFormat(streamFormat) && !esChecked && !state.notConfigured &&
      !ChooseElementaryRoute(bytes, *length)) {
    return TRUE;
  }
  const RouteHooks &hooks = HooksOf(route);
  switch (state.phase) {
    case PackPhase::kProbing: return (this->*hooks.probe)(bytes, length, nearBoundary, hint);
    case PackPhase::kPassThrough: return TRUE;
    case PackPhase::kScanning:
    case PackPhase::kScanningWithHeader:
    case PackPhase::kTracking: break;
  }
  if (state.notConfigured) return TRUE;
  return (this->*hooks.scan)(bytes, length, nearBoundary, hint);
}

BOOL CPackManager::ProbeProgram(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  // The probe cuts nothing, but the clock counts from the stream's start.
  schedule.WantedFrom(data, *length, View().WritePosition());
  uint32_t taken = *length;
  PsProbeEnd end = PsProbeEnd::kGoesOn;
  const bool answer = ps.Probe(data, &taken, nearBoundary != FALSE, hint, View(), &end);
  *length = taken;
  if (end != PsProbeEnd::kGoesOn) EndProbing();
  if (end == PsProbeEnd::kNoPacks) state.phase = PackPhase::kPassThrough;
  return answer ? TRUE : FALSE;
}

BOOL CPackManager::ProbeAvi(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  (void)hint;
  if (aviTracker.ProbeAviHeader(static_cast<DWORD>(aviTracker.LastSeekPosition()))) {
    ++probeCount;
    if (probeCount < kProbeWriteLimit) return TRUE;
    // No write ever sought past a header area: there is none to track.
    state.headerSpaceKnown = false;
    EndProbing();
    return TRUE;
  }
  WalkAviChunks(data, length, nearBoundary);
  probeCount = kProbeWriteLimit;
  EndProbing();
  return FALSE;
}

BOOL CPackManager::ProbeNothing(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  (void)data, (void)length, (void)nearBoundary, (void)hint;
  probeCount = kProbeWriteLimit;
  EndProbing();
  return FALSE;
}

BOOL CPackManager::ScanWithSplitter(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  CStreamSplitter *splitter = Splitter();
  uint32_t scanned = *length;
  const int64_t landing = View().WritePosition();
  warnings.SetWriteOrigin(landing);
  const size_t wantedFrom = schedule.WantedFrom(data, scanned, landing);
  bool wanted = false;
  int64_t wantedAt = landing;
  if (wantedFrom == 0) {
    // A volume that holds nothing yet has nothing to end.
    wanted = !View().CurrentVolumeEmpty();
  } else if (wantedFrom != CSplitSchedule::kNotWanted && route == SplitRoute::kMp4) {
    // Fragments are weighed whole: the MP4 splitter takes the first sync
    // fragment from the wanted byte on, without the write being cut there.
    wanted = true;
    wantedAt = landing + static_cast<int64_t>(wantedFrom);
  } else if (wantedFrom != CSplitSchedule::kNotWanted) {
    // The bytes before the wanted point go out first, as they would have;
    // they end at a unit the clock read (or where a request came), so they
    // are let go whole. The rest is offered again with the next write.
    scanned = static_cast<uint32_t>(wantedFrom);
    hint = kHintRelease;
  }
  // A wanted split is looked for as the boundary's is, from the first
  // random-access point on.
  splitter->WantSplitFrom(wanted ? wantedAt : -1);
  const bool split = splitter->Scan(data, &scanned, nearBoundary != FALSE || wanted, hint, View());
  splitter->WantSplitFrom(-1);
  *length = scanned;
  // Away from the boundary the extended file does not roll over by itself.
  if (split && nearBoundary == FALSE) View().RequestRollOverAt(landing + static_cast<int64_t>(scanned));
  return split ? TRUE : FALSE;
}

BOOL CPackManager::TrackAvi(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  (void)hint;
  if (state.phase != PackPhase::kTracking) return FALSE;
  aviTracker.WantSplitFrom(schedule.RequestedFrom());
  aviTracker.SetVolumeFrames(AviVolumeFrames());
  warnings.SetWriteOrigin(View().WritePosition());
  const BOOL split = WalkAviChunks(data, length, nearBoundary);
  aviTracker.WantSplitFrom(-1);
  return split;
}

int64_t CPackManager::AviVolumeFrames() {
  if (maxVolumeDuration == 0) return 0;
  if (aviFrameMicroseconds == 0) {
    // The main header opens the header list: "avih" at byte 24 of the
    // first volume, its dwMicroSecPerFrame at 32. The header area is
    // written first, as the multiplexer wrote it.
    uint8_t head[36] = {};
    if (View().ReadVolumeAt(0, 0, head, sizeof head) && std::memcmp(head + 24, "avih", 4) == 0) {
      aviFrameMicroseconds = GetLE32(head + 32);
    }
  }
  if (aviFrameMicroseconds == 0) return 0;
  // 100 ns units over the frame duration, rounded up.
  const int64_t frameUnits = aviFrameMicroseconds * 10;
  return (maxVolumeDuration + frameUnits - 1) / frameUnits;
}

BOOL CPackManager::WalkAviChunks(BYTE *data, DWORD *length, BOOL nearBoundary) {
  if (streamFormat != kFormatAvi) return TRUE;
  return aviTracker.WalkAviChunks(data, length, nearBoundary, View());
}

BOOL CPackManager::ScanNothing(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  (void)data, (void)length, (void)nearBoundary, (void)hint;
  return FALSE;
}

BOOL CPackManager::Seek(int64_t *position, int32_t *volume, int64_t *distance, int64_t *result,
                        DWORD origin) {
  BOOL reached = CUtilExtendedFile::Seek(position, volume, distance, result, origin);
  // A Matroska muxer goes back to fill in sizes, also in earlier volumes;
  // the splitter keeps what its cuts patched (CMkvSplitter::KeepPatchesIn).
  if (reached && route == SplitRoute::kMatroska && writeMode == kWriteAppendOnly) writeMode = kWriteAnywhere;
  if (reached) {
    aviTracker.NoteSeek(*position);
    trace.SetPosition(static_cast<uint64_t>(*position));
  }
  return reached;
}

BOOL CPackManager::FinalizeVolumes() {
  if (route == SplitRoute::kMatroska && !mkvFinished && volumeCount != 0) {
    mkvFinished = true;
    if (!FinishMkvVolumes()) trace.Trace(50000, "CPackManager: a Matroska volume could not be finished, volume count",
                                         static_cast<unsigned long long>(volumeCount));
  }
  if (route == SplitRoute::kMp4 && !mp4Finished && volumeCount != 0) {
    mp4Finished = true;
    if (!FinishMp4Volumes()) trace.Trace(50000, "CPackManager: the last MP4 volume could not be mended, volume count",
                                         static_cast<unsigned long long>(volumeCount));
  }
  if (StreamFormatFamilyOf(streamFormat) != kFamilyAvi) return TRUE;
  DWORD bits = FinalizationBits();
  if (bits == kStateLocked) return CommitFinalization();
  return bits == kStateFinalized;
}

BOOL CPackManager::CommitFinalization() {
  if (!state.locked) return FALSE;
  state.locked = false;
  state.finalizing = true;
  BOOL result = FALSE;
  if (StreamFormatFamilyOf(streamFormat) == kFamilyAvi) {
    CAviRebuilder rebuilder(*this, aviTracker, trace);
    rebuilder.WarnTo(&warnings);
    result = streamFormat != kFormatAvi || rebuilder.RebuildAviVolumes();
  }
  state.finalizing = false;
  state.finalized = true;
  if (!result) state.rebuildFailed = true;
  return result;
}
