// The pin side of the writer's input pin: connection, samples, end of stream.
#include "filter/tavwriter_input_pin.h"

#include "dshow/base_filter.h"
#include "dshow/mem_allocator.h"
#include "filter/tavwriter.h"
#include "media/stream_format.h"

CTavwriterInputPin::CTavwriterInputPin(CTavwriter *owner, CBaseFilter *filter,
                                       CCritSec *filterLock, CCritSec *receiveLock,
                                       HRESULT *result)
    : CRenderedInputPin(nullptr, filter, filterLock, result, OLESTR("Input")),
      owner(owner),
      receiveLock(receiveLock),
      filterLock(filterLock) {}

CTavwriterInputPin::~CTavwriterInputPin() {
  if (madeAllocator != nullptr) madeAllocator->Release();
}

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::NonDelegatingQueryInterface(REFIID riid,
                                                                         void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IStream)) return GetInterface(static_cast<IStream *>(this), object);
  return CRenderedInputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CTavwriterInputPin::CheckMediaType(const CMediaType *) { return S_OK; }

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::GetAllocator(IMemAllocator **out) {
  CAutoLock guard(filterLock);
  // The base makes a CMemAllocator when none is in use yet.
  const bool makes = allocator == nullptr;
  const HRESULT result = CRenderedInputPin::GetAllocator(out);
  if (SUCCEEDED(result) && makes && *out != nullptr) {
    if (madeAllocator != nullptr) madeAllocator->Release();
    madeAllocator = static_cast<CMemAllocator *>(*out);
    madeAllocator->AddRef();
  }
  return result;
}

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties) {
  if (properties == nullptr) return E_POINTER;
  *properties = ALLOCATOR_PROPERTIES{0, 0, 1, static_cast<LONG>(kSamplePrefix)};
  return S_OK;
}

DWORD CTavwriterInputPin::ChangeablePrefix(IMediaSample *sample) {
  if (madeAllocator == nullptr) return 0;
  const LONG headroom = madeAllocator->HeadroomOf(sample);
  return headroom > 0 ? static_cast<DWORD>(headroom) : 0;
}

HRESULT CTavwriterInputPin::SetMediaType(const CMediaType *type) {
  if (type == nullptr) return E_POINTER;
  CAutoLock guard(filterLock);
  CRenderedInputPin::SetMediaType(type);
  DWORD code = owner->StreamFormatOverride();
  if (code == 0) code = StreamFormatFromMediaType(type->majortype, type->subtype);
  if (owner->File().SetStreamFormat(code)) return S_OK;
  return owner->IsNullSink() ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::Receive(IMediaSample *sample) {
  if (sample == nullptr) return E_POINTER;
  CAutoLock receiving(receiveLock);
  CAutoLock guard(filterLock);
  if (owner->File().VolumeCount() == 0) return S_OK;  // nothing open: dropped

  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT timed = sample->GetTime(&start, &stop);
  BYTE *buffer = nullptr;
  const HRESULT pointer = sample->GetPointer(&buffer);
  if (FAILED(pointer)) return pointer;
  if (filter->IsStopped()) return E_FAIL;

  if (owner->InPositionedMode() && SUCCEEDED(timed)) {
    // The start time is the byte offset of the sample's data, all 64 bits of
    // it. A sample that cannot be placed is refused rather than written at a
    // wrong offset.
    LARGE_INTEGER offset;
    offset.QuadPart = start;
    const HRESULT placed = Seek(offset, STREAM_SEEK_SET, nullptr);
    if (placed != S_OK) return placed;
  }
  const LONG length = sample->GetActualDataLength();
  const DWORD size = length > 0 ? static_cast<DWORD>(length) : 0;
  // A sample of a read-only allocator may be shared (a tee): its bytes are
  // copied before the pack manager rewrites them.
  if (IsReadOnly()) return owner->WriteData(buffer, size);
  return owner->WriteChangeableData(buffer, size, ChangeablePrefix(sample));
}

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::EndOfStream() {
  CAutoLock receiving(receiveLock);
  owner->Flush();
  const HRESULT answer = CRenderedInputPin::EndOfStream();
  const HRESULT ended = owner->EndStream();
  return FAILED(answer) || ended != kAviRebuildFailedAnswer ? answer : ended;
}

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  return S_OK;
}
