// The sink's write path: the staging writer under the filter lock, the
// volume events, and opening and closing the output.
#include "dshow/base_filter.h"
#include "filter/output_name.h"
#include "filter/tavwriter.h"
#include "filter/tavwriter_filter.h"
#include "filter/volume_event.h"
#include "filter/warning_event.h"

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
  // The write's warnings follow its volumes, so that each comes after the
  // volume it names.
  RaiseWarnings(file.Warnings().Take([this](int64_t offset) { return file.FindVolume(offset); }));
}

void CTavwriter::RaiseWarnings(const std::vector<SplitWarning> &warnings) {
  for (const SplitWarning &warning : warnings) {
    CHeapString name;
    if (warning.volume >= 0) file.GetVolumeName(warning.volume, name);
    char *block = NewWarningTextBlock(WarningText(warning, name.Text()));
    if (block == nullptr) continue;
    if (filter == nullptr || FAILED(filter->NotifyEvent(kWarningEventCode, static_cast<LONG_PTR>(warning.kind),
                                                        reinterpret_cast<LONG_PTR>(block)))) {
      CoTaskMemFree(block);
    }
  }
}

HRESULT CTavwriter::WriteAcrossSplits(const BYTE *data, DWORD length, BOOL reserveMargin,
                                      DWORD *written) {
  return staging.WriteAcrossSplits(data, length, reserveMargin, written);
}

HRESULT CTavwriter::WriteData(const BYTE *data, DWORD length) {
  CAutoLock guard(&filterLock);
  return staging.Stage(data, length);
}

HRESULT CTavwriter::WriteChangeableData(BYTE *data, DWORD length, DWORD prefix) {
  CAutoLock guard(&filterLock);
  return staging.StageChangeable(data, length, prefix);
}

HRESULT STDMETHODCALLTYPE CTavwriter::Flush() {
  CAutoLock guard(&filterLock);
  if (file.VolumeCount() == 0) return S_OK;
  const HRESULT drained = staging.Drain();
  if (FAILED(drained)) return drained;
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
  const bool unwritten = staging.Staged() != 0 && file.VolumeCount() != 0 && !InPositionedMode();
  // Staged bytes that could not be written keep the set open, so a later
  // Flush or close can still put them on disk.
  if (unwritten && !discardUnwritten) return FAILED(drained) ? drained : E_FAIL;
  // Closing a locked AVI set unfinished would leave every later volume
  // without its own headers and indexes.
  if (file.VolumeCount() != 0 && file.FinalizationBits() == kStateLocked) file.FinalizeVolumes();
  // Nothing staged for this set may reach the next one.
  staging.Discard();
  // The finish's own warnings (an AVI rebuild's), then those held back,
  // counted, while their volumes' names are known.
  if (file.VolumeCount() != 0) {
    RaiseWarnings(file.Warnings().Take([this](int64_t offset) { return file.FindVolume(offset); }));
    RaiseWarnings(file.Warnings().TakeHeldBack());
  }
  file.Warnings().Reset();
  if (file.Close()) return S_OK;
  return LastErrorAsResult();
}
