/*
 * Keeps a pool of equal-sized samples that moves between a free list and a list of those handed
 * out, both guarded by one mutex. Properties are set first, Commit fills the pool, GetBuffer takes
 * a sample or waits for one, and the sample's last Release brings it back through ReleaseBuffer.
 * Decommit empties the free list and fails waiting callers; samples still out are deleted as they
 * return. Each sample that is out holds a reference on the allocator, which therefore outlives it.
 */
#include "dshow/mem_allocator.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "dshow/media_sample.h"

CMemAllocator::CMemAllocator(const char *name, LPUNKNOWN outer) : CUnknown(name, outer) {}

CMemAllocator::~CMemAllocator() {
  // Only free samples can be left here, since one that is out keeps the allocator alive.
  for (CMediaSample *sample : freeSamples) delete sample;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMemAllocator))
    return GetInterface(static_cast<IMemAllocator *>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT STDMETHODCALLTYPE CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES *request,
                                                       ALLOCATOR_PROPERTIES *actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(mutex);
  if (committed) return VFW_E_ALREADY_COMMITTED;
  // A sample that is out may come back to the pool after the next Commit, so its size must still
  // fit the properties.
  if (!outSamples.empty()) return VFW_E_BUFFERS_OUTSTANDING;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and is
  // refused. Commit's rounding mask depends on this.
  if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1)) != 0)
    return VFW_E_BADALIGN;
  // Counts below 1 become 1 and negative sizes become 0, and actual reports the result. A buffer
  // size of 0 is accepted here, but Commit refuses it.
  properties.cBuffers = request->cBuffers < 1 ? 1 : request->cBuffers;
  properties.cbBuffer = request->cbBuffer < 0 ? 0 : request->cbBuffer;
  properties.cbAlign = request->cbAlign;
  properties.cbPrefix = request->cbPrefix < 0 ? 0 : request->cbPrefix;
  *actual = properties;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES *out) {
  if (out == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(mutex);
  *out = properties;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::Commit() {
  std::lock_guard<std::mutex> guard(mutex);
  if (committed) return S_OK;
  if (properties.cbBuffer <= 0) return VFW_E_SIZENOTSET;
  // Samples still out from an earlier commit count towards the pool.
  const size_t wanted = static_cast<size_t>(properties.cBuffers);
  // Rounding up moves the buffer by at most cbAlign - 1 bytes, so one extra cbAlign is enough
  // room.
  const size_t storageBytes = static_cast<size_t>(properties.cbPrefix) +
                              static_cast<size_t>(properties.cbBuffer) +
                              static_cast<size_t>(properties.cbAlign);
  // With 3 buffers wanted and 1 still out, only 2 are made; the third rejoins the pool when it is
  // released.
  while (freeSamples.size() + outSamples.size() < wanted) {
    BYTE *storage = new (std::nothrow) BYTE[storageBytes];
    if (storage == nullptr) return E_OUTOFMEMORY;
    // The buffer starts aligned; its prefix lies before it.
    const uintptr_t align = static_cast<uintptr_t>(properties.cbAlign);
    // For storage at address 0x1008, a prefix of 4 and an alignment of 16, first is 0x100C and the
    // buffer starts at 0x1010, leaving 8 bytes in front of it.
    const uintptr_t first = reinterpret_cast<uintptr_t>(storage) + static_cast<uintptr_t>(properties.cbPrefix);
    BYTE *buffer = storage + ((first + align - 1) & ~(align - 1)) - reinterpret_cast<uintptr_t>(storage);
    auto *sample = new (std::nothrow) CMediaSample(this, storage, buffer, properties.cbBuffer);
    if (sample == nullptr) {
      delete[] storage;
      return E_OUTOFMEMORY;
    }
    freeSamples.push_back(sample);
  }
  committed = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::Decommit() {
  std::vector<CMediaSample *> released;
  {
    std::lock_guard<std::mutex> guard(mutex);
    committed = false;
    released.swap(freeSamples);
  }
  // All waiters must wake, as each has to see that committed is now false and return
  // VFW_E_NOT_COMMITTED.
  freed.notify_all();
  for (CMediaSample *sample : released) delete sample;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::GetBuffer(IMediaSample **out, REFERENCE_TIME *,
                                                   REFERENCE_TIME *, DWORD flags) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CMediaSample *sample = nullptr;
  {
    std::unique_lock<std::mutex> guard(mutex);
    // Both conditions are tested again after each wait, because a wakeup can be spurious, another
    // thread may have taken the sample, or Decommit may have run.
    for (;;) {
      if (!committed) return VFW_E_NOT_COMMITTED;
      if (!freeSamples.empty()) break;
      if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
      freed.wait(guard);
    }
    sample = freeSamples.back();
    freeSamples.pop_back();
    outSamples.push_back(sample);
  }
  // This reference belongs to the sample while it is out; ReleaseBuffer drops it.
  AddRef();
  sample->AddRef();
  *out = sample;
  return S_OK;
}

// Reached from CMediaSample::Release, and the sample must be one this allocator handed out. The
// closing Release may destroy the allocator, so nothing may use its members afterwards.
HRESULT STDMETHODCALLTYPE CMemAllocator::ReleaseBuffer(IMediaSample *released) {
  if (released == nullptr) return E_POINTER;
  auto *sample = static_cast<CMediaSample *>(released);
  // Done before the sample enters the free list, where another thread could take it at once.
  sample->ResetProperties();
  bool keep = false;
  {
    std::lock_guard<std::mutex> guard(mutex);
    outSamples.erase(std::find(outSamples.begin(), outSamples.end(), sample));
    // The decision is made under the mutex and kept in a local, because committed may change once
    // the lock is dropped.
    keep = committed;
    if (keep) freeSamples.push_back(sample);
  }
  if (keep) {
    freed.notify_one();
  } else {
    delete sample;
  }
  // The reference the sample held while it was out.
  Release();
  return S_OK;
}

// Compares pointers with the samples that are out, so a sample from elsewhere is never cast; it
// gives -1, which no real headroom can be.
LONG CMemAllocator::HeadroomOf(IMediaSample *sample) {
  std::lock_guard<std::mutex> guard(mutex);
  for (CMediaSample *out : outSamples) {
    if (static_cast<IMediaSample *>(out) == sample) return out->Headroom();
  }
  return -1;
}

// The number may be outdated as soon as the lock is released, if other threads take or return
// samples.
int CMemAllocator::Outstanding() {
  std::lock_guard<std::mutex> guard(mutex);
  return static_cast<int>(outSamples.size());
}
