/*
 * Implements a renderer whose pins behave as a test tells them and log what happens to them.
 * Overrides such as Active and BreakConnect note the call and pass it to CRenderedInputPin, so the
 * base-class logic still runs, while the result fields let a test force a failure on top of it.
 * Samples that the base Receive accepts are copied into `samples`.
 */
#include "test_renderer.h"

#include <algorithm>

const CLSID CLSID_TestRenderer = {
    0x2B9F6C41, 0x1D7E, 0x4C0A, {0x8E, 0x35, 0x6A, 0x0F, 0x91, 0xD2, 0x47, 0xB3}};

const GUID kMajorStream = {0x11111111, 0, 0, {1, 0, 0, 0, 0, 0, 0, 1}};
const GUID kMajorVideo = {0x11111111, 0, 0, {1, 0, 0, 0, 0, 0, 0, 2}};
const GUID kSubProgram = {0x22222222, 0, 0, {2, 0, 0, 0, 0, 0, 0, 1}};
const GUID kSubAvi = {0x22222222, 0, 0, {2, 0, 0, 0, 0, 0, 0, 2}};

CMediaType MakeType(const GUID &major, const GUID &sub) {
  CMediaType type;
  type.SetType(&major);
  type.SetSubtype(&sub);
  return type;
}

CTestInputPin::CTestInputPin(CBaseFilter *filter, CCritSec *lock, HRESULT *result, LPCWSTR name)
    : CRenderedInputPin(nullptr, filter, lock, result, name) {}

// The count goes up for refused types too. A refusal is S_FALSE, which FAILED does not catch, so
// callers have to compare with S_OK.
HRESULT CTestInputPin::CheckMediaType(const CMediaType *type) {
  ++checkedTypes;
  if (acceptedMajorTypes.empty()) return S_OK;
  const bool known = std::any_of(acceptedMajorTypes.begin(), acceptedMajorTypes.end(),
                                 [type](const GUID &major) { return IsEqualGUID(major, type->majortype); });
  return known ? S_OK : S_FALSE;
}

HRESULT CTestInputPin::SetMediaType(const CMediaType *type) {
  calls.push_back("SetMediaType");
  CRenderedInputPin::SetMediaType(type);
  return setTypeResult;
}

HRESULT CTestInputPin::BreakConnect() {
  calls.push_back("BreakConnect");
  return CRenderedInputPin::BreakConnect();
}

HRESULT CTestInputPin::GetMediaType(int position, CMediaType *type) {
  // Has to come before the cast: -1 as a size_t would be huge and look like the end of the list.
  if (position < 0) return E_INVALIDARG;
  if (static_cast<size_t>(position) >= preferredTypes.size()) return VFW_S_NO_MORE_ITEMS;
  return type->Set(preferredTypes[static_cast<size_t>(position)]);
}

HRESULT STDMETHODCALLTYPE CTestInputPin::Receive(IMediaSample *sample) {
  const HRESULT check = CRenderedInputPin::Receive(sample);
  // Anything but S_OK, S_FALSE included, ends here unrecorded.
  if (check != S_OK) return check;
  BYTE *buffer = nullptr;
  sample->GetPointer(&buffer);
  ReceivedSample received{};
  // The bytes are copied because the buffer can be reused once the sample is released.
  received.bytes.assign(reinterpret_cast<const char *>(buffer),
                        static_cast<size_t>(sample->GetActualDataLength()));
  received.timeResult = sample->GetTime(&received.start, &received.stop);
  samples.push_back(received);
  return S_OK;
}

HRESULT CTestInputPin::Active() {
  calls.push_back("Active");
  const HRESULT base = CRenderedInputPin::Active();
  // The base has already run, so a forced failure does not undo its work. A success code in
  // `activeResult` is ignored.
  return FAILED(activeResult) ? activeResult : base;
}

HRESULT CTestInputPin::Inactive() {
  calls.push_back("Inactive");
  return CRenderedInputPin::Inactive();
}

HRESULT CTestInputPin::Run(REFERENCE_TIME start) {
  calls.push_back("Run");
  return CRenderedInputPin::Run(start);
}

// `lock` and `result` are declared ahead of the pins, so they are constructed by the time the pins
// get their addresses. Both pins share them.
CTestRenderer::CTestRenderer()
    : CBaseFilter(nullptr, nullptr, &lock, CLSID_TestRenderer),
      input(this, &lock, &result, OLESTR("Input")),
      spare(this, &lock, &result, OLESTR("Spare")) {}

CBasePin *CTestRenderer::GetPin(int n) {
  if (n == 0) return &input;
  if (n == 1) return &spare;
  return nullptr;
}

HRESULT STDMETHODCALLTYPE CTestRenderer::Pause() {
  ++ownPauseCalls;
  return CBaseFilter::Pause();
}
