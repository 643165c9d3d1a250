// A renderer for the base-class tests: a CBaseFilter with two input pins,
// "Input" and "Spare" (CRenderedInputPin), that record what reaches them.
#pragma once

#include <string>
#include <vector>

#include "dshow/base_filter.h"
#include "dshow/crit_sec.h"
#include "dshow/rendered_input_pin.h"

struct ReceivedSample {
  std::string bytes;
  HRESULT timeResult;
  REFERENCE_TIME start;
  REFERENCE_TIME stop;
};

class CTestInputPin : public CRenderedInputPin {
 public:
  CTestInputPin(CBaseFilter *filter, CCritSec *lock, HRESULT *result, LPCWSTR name);

  // Accepts the types whose major type is in `acceptedMajorTypes` (all when
  // empty); SetMediaType answers `setTypeResult`.
  HRESULT CheckMediaType(const CMediaType *type) override;
  HRESULT SetMediaType(const CMediaType *type) override;
  HRESULT BreakConnect() override;
  HRESULT GetMediaType(int position, CMediaType *type) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Run(REFERENCE_TIME start) override;

  std::vector<GUID> acceptedMajorTypes;
  std::vector<CMediaType> preferredTypes;
  HRESULT setTypeResult = S_OK;
  HRESULT activeResult = S_OK;
  std::vector<ReceivedSample> samples;
  std::vector<std::string> calls;  // "Active", "Inactive", "Run", "BreakConnect", "SetMediaType"
  int checkedTypes = 0;
};

class CTestRenderer : public CBaseFilter {
 public:
  CTestRenderer();

  int GetPinCount() override { return 2; }
  CBasePin *GetPin(int n) override;
  HRESULT STDMETHODCALLTYPE Pause() override;

  CTestInputPin *Input() { return &input; }
  CTestInputPin *Spare() { return &spare; }
  int ownPauseCalls = 0;

 private:
  CCritSec lock;
  HRESULT result = S_OK;
  CTestInputPin input;
  CTestInputPin spare;
};

// Media types of the tests (values of no meaning outside them).
extern const GUID kMajorStream;
extern const GUID kMajorVideo;
extern const GUID kSubProgram;
extern const GUID kSubAvi;

// The class id the test renderer reports.
extern const CLSID CLSID_TestRenderer;

// A type with the given major type and subtype and no format.
CMediaType MakeType(const GUID &major, const GUID &sub);
