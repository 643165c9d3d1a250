/*
 * Turns the end of a stream into one EC_COMPLETE per run. atEndOfStream remembers that the end
 * came, and completeNotified, set by an atomic exchange, lets just the first caller of
 * DoCompleteHandling notify the filter.
 */
#include "dshow/rendered_input_pin.h"

#include "dshow/base_filter.h"

CRenderedInputPin::CRenderedInputPin(const char *objectName, CBaseFilter *filter, CCritSec *lock,
                                     HRESULT *result, LPCWSTR pinName)
    : CBaseInputPin(objectName, filter, lock, result, pinName) {}

HRESULT STDMETHODCALLTYPE CRenderedInputPin::EndOfStream() {
  const HRESULT result = CheckStreaming();
  if (result == S_OK) {
    atEndOfStream = true;
    if (filter->State() == State_Running) DoCompleteHandling();
  }
  return result;
}

HRESULT STDMETHODCALLTYPE CRenderedInputPin::EndFlush() {
  CAutoLock guard(lock);
  atEndOfStream = false;
  completeNotified = false;
  return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
  atEndOfStream = false;
  completeNotified = false;
  return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME start) {
  // Cleared before the check below, so a pin still at its stream's end notifies again on a new
  // run; in the other order the old flag would suppress it.
  completeNotified = false;
  if (atEndOfStream) DoCompleteHandling();
  return CBaseInputPin::Run(start);
}

void CRenderedInputPin::DoCompleteHandling() {
  if (completeNotified.exchange(true)) return;
  filter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}
