// CRenderedInputPin: the input pin of a renderer, the end of a stream. It
// raises EC_COMPLETE through its filter once per run when the stream ends:
// at EndOfStream while the filter runs, or at the next Run when the end
// arrived while paused. Active and EndFlush forget an earlier end.
#pragma once

#include "dshow/base_input_pin.h"

class CRenderedInputPin : public CBaseInputPin {
 public:
  CRenderedInputPin(const char *objectName, CBaseFilter *filter, CCritSec *lock, HRESULT *result,
                    LPCWSTR pinName);

  // Answers CheckStreaming; when that is S_OK, marks the end of the stream
  // and, at a running filter, raises EC_COMPLETE (once).
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  HRESULT Active() override;
  HRESULT Run(REFERENCE_TIME start) override;

  bool AtEndOfStream() const { return atEndOfStream; }

 private:
  void DoCompleteHandling();

  std::atomic<bool> atEndOfStream{false};
  std::atomic<bool> completeNotified{false};
};
