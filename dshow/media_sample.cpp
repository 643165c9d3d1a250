/*
 * Holds one pooled buffer and the properties that travel with it, and ties its lifetime to the
 * allocator rather than to its own reference count. A sample starts with no references, gains the
 * first when the allocator hands it out, and goes back through ReleaseBuffer when the last one is
 * dropped. The allocator then clears the properties and either pools or deletes it. Only the count
 * is atomic; the properties have no lock, so holders must not change them while others read.
 */
#include "dshow/media_sample.h"

#include "dshow/media_type.h"
#include "dshow/mem_allocator.h"

CMediaSample::CMediaSample(CMemAllocator *allocator, BYTE *storage, BYTE *buffer, LONG size)
    : allocator(allocator), storage(storage), buffer(buffer), size(size), actualLength(size) {}

CMediaSample::~CMediaSample() {
  DeleteMediaType(mediaType);
  // The buffer lies somewhere inside storage, so the block is freed through its start, not through
  // the buffer pointer.
  delete[] storage;
}

HRESULT STDMETHODCALLTYPE CMediaSample::QueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMediaSample)) {
    *object = static_cast<IMediaSample *>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CMediaSample::AddRef() { return ++references; }

ULONG STDMETHODCALLTYPE CMediaSample::Release() {
  // The count is kept in a local because ReleaseBuffer may delete this sample or hand it to
  // another thread; no member may be touched after that call.
  const ULONG count = --references;
  if (count == 0) allocator->ReleaseBuffer(this);
  return count;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetPointer(BYTE **out) {
  if (out == nullptr) return E_POINTER;
  *out = buffer;
  return S_OK;
}

LONG STDMETHODCALLTYPE CMediaSample::GetSize() { return size; }

HRESULT STDMETHODCALLTYPE CMediaSample::GetTime(REFERENCE_TIME *outStart, REFERENCE_TIME *outStop) {
  // The missing time is reported before the pointers are checked, so null pointers on an untimed
  // sample give this code, not E_POINTER.
  if (!hasStart) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (outStart == nullptr || outStop == nullptr) return E_POINTER;
  *outStart = start;
  // A start of 500 set alone is reported as 500 to 501, with a success code that tells the stop is
  // made up.
  if (!hasStop) {
    *outStop = start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *outStop = stop;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetTime(REFERENCE_TIME *newStart, REFERENCE_TIME *newStop) {
  hasStart = newStart != nullptr;
  // A stop without a start is dropped, so hasStop implies hasStart.
  hasStop = hasStart && newStop != nullptr;
  start = hasStart ? *newStart : 0;
  stop = hasStop ? *newStop : 0;
  return S_OK;
}

// S_FALSE is a success code too, so callers must compare with S_OK; the other flag getters answer
// the same way.
HRESULT STDMETHODCALLTYPE CMediaSample::IsSyncPoint() { return syncPoint ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE CMediaSample::SetSyncPoint(BOOL value) {
  syncPoint = value != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsPreroll() { return preroll ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE CMediaSample::SetPreroll(BOOL value) {
  preroll = value != FALSE;
  return S_OK;
}

LONG STDMETHODCALLTYPE CMediaSample::GetActualDataLength() { return actualLength; }

HRESULT STDMETHODCALLTYPE CMediaSample::SetActualDataLength(LONG length) {
  // The full size is allowed: for a buffer of 1024 bytes, 0 to 1024 pass, while -1 and 1025 fail
  // and leave the former length in place.
  if (length < 0 || length > size) return VFW_E_BUFFER_OVERFLOW;
  actualLength = length;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaType(AM_MEDIA_TYPE **out) {
  if (out == nullptr) return E_POINTER;
  if (mediaType == nullptr) {
    *out = nullptr;
    return S_FALSE;
  }
  *out = CreateMediaType(mediaType);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaType(AM_MEDIA_TYPE *type) {
  // The old type goes first, so running out of memory leaves the sample with no type rather than
  // the former one.
  DeleteMediaType(mediaType);
  mediaType = nullptr;
  if (type == nullptr) return S_OK;
  mediaType = CreateMediaType(type);
  return mediaType == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsDiscontinuity() { return discontinuity ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE CMediaSample::SetDiscontinuity(BOOL value) {
  discontinuity = value != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaTime(LONGLONG *outStart, LONGLONG *outEnd) {
  if (!hasMediaTime) return VFW_E_MEDIA_TIME_NOT_SET;
  if (outStart == nullptr || outEnd == nullptr) return E_POINTER;
  *outStart = mediaStart;
  *outEnd = mediaEnd;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaTime(LONGLONG *newStart, LONGLONG *newEnd) {
  if (newStart == nullptr) {
    hasMediaTime = false;
    return S_OK;
  }
  // This check precedes the assignments, so a missing end leaves earlier media times as they were.
  if (newEnd == nullptr) return E_POINTER;
  hasMediaTime = true;
  mediaStart = *newStart;
  mediaEnd = *newEnd;
  return S_OK;
}

// The buffer's bytes are not cleared, and old time values stay behind their false flags, where the
// getters do not report them.
void CMediaSample::ResetProperties() {
  actualLength = size;
  hasStart = hasStop = hasMediaTime = false;
  syncPoint = preroll = discontinuity = false;
  DeleteMediaType(mediaType);
  mediaType = nullptr;
}
