/*
 * Gives an input pin its allocator handling and its test for whether samples may flow. The
 * allocator comes from GetAllocator or NotifyAllocator, is decommitted by Inactive and is dropped
 * by BreakConnect. Receive only runs CheckStreaming, which reads the flags that flushing and
 * run-time errors set, so a derived pin adds the real work.
 */
#include "dshow/base_input_pin.h"

#include <new>

#include "dshow/base_filter.h"
#include "dshow/mem_allocator.h"

CBaseInputPin::CBaseInputPin(const char *objectName, CBaseFilter *filter, CCritSec *lock,
                             HRESULT *result, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (allocator != nullptr) allocator->Release();
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMemInputPin))
    return GetInterface(static_cast<IMemInputPin *>(this), object);
  return CBasePin::NonDelegatingQueryInterface(riid, object);
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocator(IMemAllocator **out) {
  if (out == nullptr) return E_POINTER;
  CAutoLock guard(lock);
  if (allocator == nullptr) {
    auto *created = new (std::nothrow) CMemAllocator(nullptr, nullptr);
    if (created == nullptr) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    // This reference is the pin's own; the AddRef further down is the caller's, so each side
    // releases once.
    created->NonDelegatingAddRef();
    allocator = created;
  }
  *out = allocator;
  allocator->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NotifyAllocator(IMemAllocator *newAllocator, BOOL ro) {
  if (newAllocator == nullptr) return E_POINTER;
  CAutoLock guard(lock);
  // Taken before the old one is released, because the upstream pin may settle on the very
  // allocator that GetAllocator handed out.
  newAllocator->AddRef();
  if (allocator != nullptr) allocator->Release();
  allocator = newAllocator;
  readOnly = ro != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::Receive(IMediaSample *sample) {
  if (sample == nullptr) return E_POINTER;
  return CheckStreaming();
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveMultiple(IMediaSample **samples, LONG count,
                                                         LONG *processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  *processed = 0;
  HRESULT result = S_OK;
  while (*processed < count) {
    result = Receive(samples[*processed]);
    // S_FALSE ends the batch as a failure does: if the third of five samples meets a flush,
    // `processed` is 2 and the answer S_FALSE. A count of zero gives S_OK.
    if (result != S_OK) break;
    ++*processed;
  }
  return result;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT STDMETHODCALLTYPE CBaseInputPin::BeginFlush() {
  CAutoLock guard(lock);
  flushing = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::EndFlush() {
  CAutoLock guard(lock);
  flushing = false;
  runtimeError = false;
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  runtimeError = false;
  // The allocator is decommitted but kept, so the connection can stream again after a stop.
  if (allocator != nullptr) allocator->Decommit();
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (allocator != nullptr) {
    allocator->Decommit();
    allocator->Release();
    // Null lets the next GetAllocator make a new one and keeps the destructor from releasing this
    // one twice.
    allocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming() {
  // The order decides the answer when several conditions hold: a stopped pin that is also flushing
  // answers VFW_E_WRONG_STATE, not S_FALSE.
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (flushing) return S_FALSE;
  if (runtimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}
