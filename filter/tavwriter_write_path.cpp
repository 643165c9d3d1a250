// The sink's write path: staging, commits, the drain, the volume events, and
// opening and closing the output.
#include "dshow/base_filter.h"
#include "filter/output_name.h"
#include "filter/tavwriter.h"
#include "filter/tavwriter_filter.h"
#include "filter/volume_event.h"

HRESULT LastErrorAsResult() {
  const DWORD error = GetLastError();
  if (static_cast<LONG>(error) > 0) return static_cast<HRESULT>(0x80070000u | (error & 0xFFFF));
  return static_cast<HRESULT>(error);
}

void CTavwriter::RaiseVolumeEvents(int32_t countBefore) {
  const int32_t countAfter = file.VolumeCount();
  for (int32_t index = countBefore; index < countAfter; ++index) {
    CHeapString name;
    file.GetVolumeName(index, name);
    char *block = NewVolumeNameBlock(name.Text());
    if (block == nullptr) continue;
    // The receiver frees the block; nobody does when the event is not taken.
    if (filter == nullptr ||
        FAILED(filter->NotifyEvent(kVolumeEventCode, 1, reinterpret_cast<LONG_PTR>(block)))) {
      CoTaskMemFree(block);
    }
  }
}

HRESULT CTavwriter::CommitStaged(DWORD hint, DWORD *written) {
  *written = 0;
  stagingRing->Lock();
  const DWORD staged = stagingRing->GetUsed();
  const unsigned char *block = stagingRing->GetStorage();
  stagingRing->Unlock();

  const int32_t countBefore = file.VolumeCount();
  const BOOL ok = file.Write(block, staged, written, 0, TRUE, hint);
  const HRESULT failure = ok ? S_OK : LastErrorAsResult();
  RaiseVolumeEvents(countBefore);
  // What reached the file leaves the ring, also from a write that failed
  // part-way: offering it again would store it twice.
  if (*written > staged) *written = staged;
  stagingRing->Consume(*written);
  if (!ok) {
    SetLastError(static_cast<DWORD>(failure & 0xFFFF));
    return FAILED(failure) ? failure : E_FAIL;
  }
  return S_OK;
}

HRESULT CTavwriter::WriteAcrossSplits(const BYTE *data, DWORD length, BOOL reserveMargin,
                                      DWORD *written) {
  *written = 0;
  // A split at a round's first byte takes nothing but opens the next
  // volume, where the next round writes; a file that takes nothing
  // otherwise, or twice in a row, would be offered the same bytes for ever.
  bool openedEmpty = false;
  while (*written < length) {
    const int32_t countBefore = file.VolumeCount();
    DWORD done = 0;
    const BOOL ok = file.Write(data + *written, length - *written, &done, 0, reserveMargin, kHintMoreFollows);
    const HRESULT failure = ok ? S_OK : LastErrorAsResult();
    RaiseVolumeEvents(countBefore);
    *written += done < length - *written ? done : length - *written;
    if (!ok) return FAILED(failure) ? failure : E_FAIL;
    if (done != 0) {
      openedEmpty = false;
    } else if (openedEmpty || file.VolumeCount() == countBefore) {
      return S_FALSE;
    } else {
      openedEmpty = true;
    }
  }
  return S_OK;
}

HRESULT CTavwriter::WriteThrough(const BYTE *data, DWORD length) {
  DWORD written = 0;
  const HRESULT result = WriteAcrossSplits(data, length, TRUE, &written);
  return result == S_FALSE ? E_FAIL : result;
}

HRESULT CTavwriter::WriteData(const BYTE *data, DWORD length) {
  CAutoLock guard(&filterLock);
  if (length == 0) return S_OK;
  if (data == nullptr) return E_POINTER;
  if (InPositionedMode()) return WriteThrough(data, length);
  if (stagingRing == nullptr) return E_UNEXPECTED;

  DWORD remaining = length;
  for (;;) {
    const DWORD put = stagingRing->Put(data, remaining);
    data += put;
    remaining -= put;
    if (remaining == 0 && stagingRing->GetUsed() < kCommitThreshold) return S_OK;
    DWORD written = 0;
    const HRESULT committed = CommitStaged(kHintMoreFollows, &written);
    if (FAILED(committed)) return committed;
    if (remaining == 0) return S_OK;
    // The ring is full (Put took less than offered) and the file took
    // nothing: the pack manager holds back a stream whose packs lie farther
    // apart than the ring holds, or that has no pack start at all. The block
    // is let go as the end of the stream lets it go (kHintRelease): the pack
    // manager takes it whole or up to a split point; a split at its first
    // pack takes nothing but opens the next volume, so a second round follows.
    for (int round = 0; written == 0 && round < 2; ++round) {
      const HRESULT released = CommitStaged(kHintRelease, &written);
      if (FAILED(released)) return released;
    }
    // A file that takes nothing even so: the rest of the sample cannot be
    // staged.
    if (written == 0) return E_FAIL;
    // A commit may switch the file into positioned mode (an AVI header
    // probe); the rest of the sample then follows the staged bytes directly.
    if (InPositionedMode() && stagingRing->GetUsed() == 0) return WriteThrough(data, remaining);
  }
}

HRESULT STDMETHODCALLTYPE CTavwriter::Flush() {
  CAutoLock guard(&filterLock);
  if (file.VolumeCount() == 0) return S_OK;
  if (!InPositionedMode() && stagingRing != nullptr) {
    while (stagingRing->GetUsed() != 0) {
      DWORD written = 0;
      const HRESULT committed = CommitStaged(kHintRelease, &written);
      if (FAILED(committed)) return committed;
      if (written == 0) break;
    }
  }
  return file.Flush() ? S_OK : E_FAIL;
}

HRESULT CTavwriter::OpenOutput() {
  CAutoLock guard(&filterLock);
  if (file.VolumeCount() != 0) return S_OK;
  if (fileName.IsEmpty()) return kNoNameAnswer;
  if (IsNullSinkName(fileName.Text())) return S_OK;
  if (file.RegistryPath().IsEmpty()) file.LoadSettings();
  const CHeapString name(fileName);
  if (!file.Open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                 nullptr, 0)) {
    return LastErrorAsResult();
  }
  return S_OK;
}

HRESULT CTavwriter::CloseOutput(bool discardUnwritten) {
  CAutoLock guard(&filterLock);
  const HRESULT drained = Flush();
  const bool unwritten = stagingRing != nullptr && stagingRing->GetUsed() != 0 &&
                         file.VolumeCount() != 0 && !InPositionedMode();
  // Staged bytes that could not be written keep the set open, so a later
  // Flush or close can still put them on disk.
  if (unwritten && !discardUnwritten) return FAILED(drained) ? drained : E_FAIL;
  // Closing a locked AVI set unfinished would leave every later volume
  // without its own headers and indexes.
  if (file.VolumeCount() != 0 && file.FinalizationBits() == kStateLocked) file.FinalizeVolumes();
  // Nothing staged for this set may reach the next one.
  if (stagingRing != nullptr) stagingRing->Consume(stagingRing->GetUsed());
  if (file.Close()) return S_OK;
  return LastErrorAsResult();
}
