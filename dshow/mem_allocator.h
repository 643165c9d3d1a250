// CMemAllocator: a pool of media samples in ordinary memory.
//
// SetProperties fixes the count, size, alignment and prefix of the buffers
// while the pool is decommitted and no sample is out. Commit makes the
// buffers; GetBuffer hands one out (waiting for a free one, unless
// AM_GBF_NOWAIT asks for VFW_E_TIMEOUT instead); a sample whose last
// reference goes comes back to the pool. Decommit frees the free buffers at
// once and the others as they come back; a waiting GetBuffer then answers
// VFW_E_NOT_COMMITTED. A sample that is out holds a reference on the
// allocator.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "dshow/unknown.h"
#include "platform/dshow.h"

class CMediaSample;

class CMemAllocator : public CUnknown, public IMemAllocator {
 public:
  CMemAllocator(const char *name, LPUNKNOWN outer);
  ~CMemAllocator() override;

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  // The request's alignment must be a power of two (VFW_E_BADALIGN); a count
  // or size below 1 is raised to 1 and 0 respectively.
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES *request,
                                          ALLOCATOR_PROPERTIES *actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES *properties) override;
  // VFW_E_SIZENOTSET before a buffer size was set.
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample **sample, REFERENCE_TIME *start,
                                      REFERENCE_TIME *end, DWORD flags) override;
  // Called by a sample whose last reference went.
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample *sample) override;

  // Samples handed out and not yet back.
  int Outstanding();
  // The bytes in front of the buffer of `sample` when it is one of this
  // pool's samples now handed out (told by its address alone, so any
  // sample may be asked about); -1 for any other sample.
  LONG HeadroomOf(IMediaSample *sample);

 private:
  std::mutex mutex;
  std::condition_variable freed;
  ALLOCATOR_PROPERTIES properties{0, 0, 1, 0};
  bool committed = false;
  std::vector<CMediaSample *> freeSamples;
  std::vector<CMediaSample *> outSamples;  // handed out, not yet back
};
