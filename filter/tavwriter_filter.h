// CTavwriterFilter: the filter the graph sees, aggregated into the sink
// object (its IUnknown calls go to the sink's outer unknown). One pin, the
// sink's input pin. Leaving the stopped state opens the output; the end of
// the stream and Stop run the stream-end handling, which finalizes and closes
// the output.
//
//   stopped            Pause / Run   output opened if closed (endSeen = 0)
//   paused             Run           running
//   paused or running  Stop          HandleStreamEnd, then stopped
//   stopped            Stop          HandleStreamEnd again
//   any                end of stream HandleStreamEnd (from the pin)
#pragma once

#include "dshow/base_filter.h"

class CTavwriter;

class CTavwriterFilter : public CBaseFilter {
 public:
  // `outer` is the sink's outer unknown, `lock` its filterLock.
  CTavwriterFilter(CTavwriter *owner, LPUNKNOWN outer, CCritSec *lock);

  int GetPinCount() override { return 1; }
  // The sink's pin for 0, null for any other number.
  CBasePin *GetPin(int n) override;

  // Under the filter lock: opens the output when stopped with no volume
  // open, then the base class's Pause.
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  // HandleStreamEnd, then the base class's Stop, whose answer is the answer.
  HRESULT STDMETHODCALLTYPE Stop() override;

  // The stream-end handling, under the filter lock: when the file says the
  // set may be closed (after the AVI rebuild) the output is closed; the first
  // handling since the output was opened marks endSeen, every later one also
  // stops the filter.
  HRESULT HandleStreamEnd();

 private:
  CTavwriter *owner;
};
