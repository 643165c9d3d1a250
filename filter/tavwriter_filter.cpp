/*
 * Opens and closes the output as the filter changes state. Pause on a stopped filter opens the set
 * and clears the owner's end flag. Stop and the pin's end of stream both lead to HandleStreamEnd,
 * which closes the set once the file allows it and uses that flag to tell a first end from a
 * repeated one.
 */
#include "filter/tavwriter_filter.h"

#include "filter/tavwriter.h"
#include "api/tavwriter_guids.h"
#include "filter/tavwriter_input_pin.h"

CTavwriterFilter::CTavwriterFilter(CTavwriter *owner, LPUNKNOWN outer, CCritSec *lock)
    : CBaseFilter(nullptr, outer, lock, CLSID_Tavwriter), owner(owner) {}

CBasePin *CTavwriterFilter::GetPin(int n) {
  return n == 0 && owner != nullptr ? owner->Pin() : nullptr;
}

HRESULT STDMETHODCALLTYPE CTavwriterFilter::Pause() {
  CAutoLock guard(FilterLock());
  if (IsStopped() && owner != nullptr && owner->File().VolumeCount() == 0) {
    // A failed opening does not prevent the pause; the pin then drops its samples.
    owner->OpenOutput();
    owner->SetEndSeen(false);
  }
  return CBaseFilter::Pause();
}

HRESULT STDMETHODCALLTYPE CTavwriterFilter::Run(REFERENCE_TIME start) {
  CAutoLock guard(FilterLock());
  return CBaseFilter::Run(start);
}

HRESULT STDMETHODCALLTYPE CTavwriterFilter::Stop() {
  HandleStreamEnd();
  return CBaseFilter::Stop();
}

HRESULT CTavwriterFilter::HandleStreamEnd() {
  if (owner == nullptr) return S_OK;
  CAutoLock guard(FilterLock());
  CPackManager &file = owner->File();
  // Nothing to finalize once the set is closed.
  if (file.VolumeCount() != 0 && file.FinalizeVolumes()) owner->CloseOutput();
  // A rebuild that could not be done is this end's answer.
  const HRESULT finished = file.RebuildFailed() ? kAviRebuildFailedAnswer : S_OK;
  if (owner->EndSeen()) {
    // The base class is named explicitly, since this class's own Stop would call HandleStreamEnd
    // again.
    const HRESULT stopped = CBaseFilter::Stop();
    return FAILED(finished) ? finished : stopped;
  }
  owner->SetEndSeen(true);
  return finished;
}
