// CMediaSample: one buffer of a CMemAllocator with its sample properties
// (times, media times, flags, length, media type). When its last reference
// goes it returns to its allocator, and its properties are cleared for the
// next use.
#pragma once

#include <atomic>

#include "platform/dshow.h"

class CMemAllocator;

class CMediaSample final : public IMediaSample {
 public:
  // Takes ownership of `storage` (from new[]), in which `buffer` of `size`
  // bytes lies.
  CMediaSample(CMemAllocator *allocator, BYTE *storage, BYTE *buffer, LONG size);
  ~CMediaSample();
  CMediaSample(const CMediaSample &) = delete;
  CMediaSample &operator=(const CMediaSample &) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  // The last release hands the sample back to its allocator.
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetPointer(BYTE **buffer) override;
  LONG STDMETHODCALLTYPE GetSize() override;
  // VFW_E_SAMPLE_TIME_NOT_SET without a time; VFW_S_NO_STOP_TIME (stop =
  // start + 1) when only the start was set.
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override;
  // A null start clears the times; a null stop sets the start alone.
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL syncPoint) override;
  HRESULT STDMETHODCALLTYPE IsPreroll() override;
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
  LONG STDMETHODCALLTYPE GetActualDataLength() override;
  // VFW_E_BUFFER_OVERFLOW beyond the buffer's size.
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
  // S_FALSE and null when the type did not change with this sample.
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE **type) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE *type) override;
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
  // VFW_E_MEDIA_TIME_NOT_SET without media times.
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG *start, LONGLONG *end) override;
  // A null start clears the media times.
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG *start, LONGLONG *end) override;

  // Back to the state of a fresh buffer; the allocator calls it when the
  // sample returns.
  void ResetProperties();

  // The bytes of the storage in front of the buffer (the allocator's
  // prefix and the alignment's slack).
  LONG Headroom() const { return static_cast<LONG>(buffer - storage); }

 private:
  std::atomic<ULONG> references{0};
  CMemAllocator *allocator;
  BYTE *storage;
  BYTE *buffer;
  LONG size;
  LONG actualLength;
  bool hasStart = false;
  bool hasStop = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool hasMediaTime = false;
  LONGLONG mediaStart = 0;
  LONGLONG mediaEnd = 0;
  bool syncPoint = false;
  bool preroll = false;
  bool discontinuity = false;
  AM_MEDIA_TYPE *mediaType = nullptr;
};
