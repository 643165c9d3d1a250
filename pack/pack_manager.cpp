#include "pack/pack_manager.h"

#include "media/mpeg_units.h"
#include "pack/avi_rebuilder.h"

CPackManager::CPackManager()
    : state(0), probeCount(0), headerLength(0), aviTracker(state, trace, View()), esChecked(false),
      esActive(false) {
  ResetStreamState(TRUE);
}

CPackManager::~CPackManager() { ResetStreamState(TRUE); }

BOOL CPackManager::Write(const void *data, DWORD length, DWORD *written, int64_t reserved,
                         BOOL reserveMargin, DWORD hint) {
  aviTracker.NoteTransfer(length);
  BOOL result = CUtilExtendedFile::Write(data, length, written, reserved, reserveMargin, hint);
  // The AVI walk chose a split point in a write that was not near the
  // boundary: the next bytes go to a new volume.
  if (!RollOverWhereRequested(result)) return FALSE;
  return result;
}

BOOL CPackManager::Read(void *buffer, DWORD length, DWORD *read) {
  aviTracker.NoteTransfer(length);
  return CUtilExtendedFile::Read(buffer, length, read);
}

BOOL CPackManager::SetStreamFormat(DWORD code) {
  BOOL result = CUtilExtendedFile::SetStreamFormat(code);
  ResetStreamState(TRUE);
  switch (StreamFormatHandling(streamFormat)) {
    case StreamHandling::kProbed:
      state = kPhaseProbing;
      return result;
    case StreamHandling::kScanned:
      // Transport streams learn their packets and program as they are
      // scanned; elementary streams show their codec in the first write.
      state = kPhaseScanning;
      return result;
    case StreamHandling::kPassedThrough:
      state = kPhasePassThrough;
      return result;
    case StreamHandling::kRefused:
      break;
  }
  state = kStateNotConfigured | kPhasePassThrough;
  streamFormat = kFormatUnknown;
  return FALSE;
}

void CPackManager::ResetStreamState(BOOL probe) {
  state = kStateNotConfigured | (probe ? kPhaseProbing : kPhasePassThrough);
  probeCount = 0;
  headerLength = 0;
  mpeg = MpegSplitState{};
  volumeTail.clear();
  aviTracker.Reset();
  tsSplitter.Reset();
  esSplitter.Reset();
  esChecked = false;
  esActive = false;
}

BOOL CPackManager::IsStreamAware(DWORD mode) {
  (void)mode;
  return (state & kPhasePassThrough) == 0;
}

DWORD CPackManager::GetVolumeHeaderSize() {
  if (IsTransportStreamFormat(streamFormat)) return static_cast<DWORD>(tsSplitter.VolumeHeader().size());
  if (esActive) return static_cast<DWORD>(esSplitter.VolumeHeader().size());
  if (StreamFormatFamilyOf(streamFormat) == kFamilyAvi) return aviTracker.VolumeHeaderSize();
  return headerLength;
}

const BYTE *CPackManager::GetVolumeHeader(DWORD *size, BOOL flag) {
  (void)flag;
  if (size == nullptr) return nullptr;
  const bool avi = StreamFormatFamilyOf(streamFormat) == kFamilyAvi;
  if (avi && (state & kPhaseTracking) != 0 && aviTracker.VolumeHeaderSize() != 0 && volumeCount != 0) {
    uint32_t copied = 0;
    const BYTE *area = aviTracker.VolumeHeader(&copied);
    *size = copied;
    return area;
  }
  if (IsTransportStreamFormat(streamFormat)) {
    const std::vector<uint8_t> &tsHeader = tsSplitter.VolumeHeader();
    *size = static_cast<DWORD>(tsHeader.size());
    return tsHeader.empty() ? nullptr : tsHeader.data();
  }
  if (esActive) {
    const std::vector<uint8_t> &esHeader = esSplitter.VolumeHeader();
    *size = static_cast<DWORD>(esHeader.size());
    return esHeader.empty() ? nullptr : esHeader.data();
  }
  *size = static_cast<DWORD>(headerBuffer.GetCapacity());
  const uint32_t stored = avi ? aviTracker.VolumeHeaderSize() : headerLength;
  return stored != 0 ? headerBuffer.GetData() : nullptr;
}

void CPackManager::EndProbing() {
  state &= ~static_cast<DWORD>(kPhaseProbing);
  if (headerBuffer.GetCapacity() != 0) {
    state |= kPhaseScanningWithHeader;
  } else if (headerLength != 0 || aviTracker.VolumeHeaderSize() != 0) {
    state |= kPhaseTracking;
  } else {
    state |= kPhaseScanning;
  }
}

BOOL CPackManager::ProcessData(void *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  if (data == nullptr || length == nullptr) return FALSE;
  BYTE *bytes = static_cast<BYTE *>(data);
  DWORD phase = state & kPhaseMask;
  DWORD family = StreamFormatFamilyOf(streamFormat);

  if (IsElementaryStreamFormat(streamFormat) && !esChecked && (state & kStateNotConfigured) == 0) {
    // Bytes that start with a pack are a program stream, whatever the code.
    esChecked = true;
    esActive = !IsPackStartAt(bytes, *length, 0) && esSplitter.Recognise(bytes, *length);
    if (esActive) {
      state = (state & ~static_cast<DWORD>(kPhaseMask)) | kPhaseScanning;
      phase = kPhaseScanning;
    } else if (phase == kPhaseScanning) {
      state = (state & ~static_cast<DWORD>(kPhaseMask)) | kPhasePassThrough;
      return TRUE;
    }
  }
  if ((IsTransportStreamFormat(streamFormat) || esActive) && phase == kPhaseScanning) {
    if ((state & kStateNotConfigured) != 0) return TRUE;
    uint32_t scanned = *length;
    // Without an open set there is no boundary (as for the MPEG split).
    const int64_t room = volumeCount != 0 ? GetRoomLeftForWriting(FALSE) : INT64_MAX;
    const bool split = esActive ? esSplitter.Scan(bytes, &scanned, nearBoundary != FALSE, hint != 0, room)
                                : tsSplitter.Scan(bytes, &scanned, nearBoundary != FALSE, hint != 0, room);
    *length = scanned;
    return split ? TRUE : FALSE;
  }
  if (phase == kPhaseScanning || phase == kPhaseScanningWithHeader) {
    if ((state & kStateNotConfigured) != 0) return TRUE;
    if (IsMpegProgramFamily(family)) return ScanMpegSplit(bytes, length, nearBoundary, hint);
    return FALSE;
  }
  if (phase == kPhaseTracking) {
    if ((state & kStateNotConfigured) != 0) return TRUE;
    if (family == kFamilyAvi) return WalkAviChunks(bytes, length, nearBoundary);
    return FALSE;
  }
  if (phase != kPhaseProbing) return TRUE;

  if (IsMpegProgramFamily(family)) {
    DWORD offered = *length;
    BOOL notDone = ProbeMpeg(bytes, length, hint);
    if (notDone) {
      ++probeCount;
      // A flush ends the probing: the caller has nothing more to offer, and
      // bytes held back now would stay behind.
      if (probeCount < kProbeWriteLimit && hint == kHintMoreFollows) return TRUE;
    } else {
      probeCount = kProbeWriteLimit;
    }
    EndProbing();
    if (!mpeg.packSeen) {
      // No pack start anywhere: not a program stream after all. It goes to
      // disk unchanged and splits by size.
      state = (state & ~static_cast<DWORD>(kPhaseMask)) | kPhasePassThrough;
      *length = offered;
      return TRUE;
    }
    if (hint != kHintMoreFollows) {
      *length = offered;
      return ScanMpegSplit(bytes, length, nearBoundary, hint);
    }
    return notDone;
  }
  if (family == kFamilyAvi) {
    if (aviTracker.ProbeAviHeader(static_cast<DWORD>(aviTracker.LastSeekPosition()))) {
      ++probeCount;
      if (probeCount < kProbeWriteLimit) return TRUE;
      // No write ever sought past a header area: there is none to track.
      state &= ~static_cast<DWORD>(kStateHeaderSpaceKnown);
      EndProbing();
      return TRUE;
    }
    WalkAviChunks(bytes, length, nearBoundary);
    probeCount = kProbeWriteLimit;
    EndProbing();
    return FALSE;
  }
  probeCount = kProbeWriteLimit;
  EndProbing();
  return FALSE;
}

BOOL CPackManager::WalkAviChunks(BYTE *data, DWORD *length, BOOL nearBoundary) {
  if (streamFormat != kFormatAvi) return TRUE;
  return aviTracker.WalkAviChunks(data, length, nearBoundary, View());
}

BOOL CPackManager::Seek(int64_t *position, int32_t *volume, int64_t *distance, int64_t *result,
                        DWORD origin) {
  BOOL reached = CUtilExtendedFile::Seek(position, volume, distance, result, origin);
  if (reached) {
    aviTracker.NoteSeek(*position);
    trace.SetPosition(static_cast<uint64_t>(*position));
  }
  return reached;
}

BOOL CPackManager::FinalizeVolumes() {
  if (StreamFormatFamilyOf(streamFormat) != kFamilyAvi) return TRUE;
  DWORD bits = state & kStateFinalizationBits;
  if (bits == kStateLocked) return CommitFinalization();
  return bits == kStateFinalized;
}

BOOL CPackManager::CommitFinalization() {
  if ((state & kStateLocked) == 0) return FALSE;
  state = (state & ~static_cast<DWORD>(kStateLocked)) | kStateFinalizing;
  BOOL result = FALSE;
  if (StreamFormatFamilyOf(streamFormat) == kFamilyAvi) {
    CAviRebuilder rebuilder(*this, aviTracker, trace);
    result = streamFormat != kFormatAvi || rebuilder.RebuildAviVolumes();
  }
  state = (state & ~static_cast<DWORD>(kStateFinalizing)) | kStateFinalized;
  if (!result) state |= kStateRebuildFailed;
  return result;
}
