// CBaseInputPin: an input pin that receives media samples (IMemInputPin).
//
// It offers a CMemAllocator of its own when the upstream pin asks for one,
// keeps the allocator that the upstream pin settles on (NotifyAllocator) and
// tracks flushing. CheckStreaming is the test a streaming call makes:
// VFW_E_WRONG_STATE while the filter is stopped, S_FALSE while flushing,
// VFW_E_RUNTIME_ERROR after a run-time error, else S_OK.
#pragma once

#include <atomic>

#include "dshow/base_pin.h"
#include "platform/dshow.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char *objectName, CBaseFilter *filter, CCritSec *lock, HRESULT *result,
                LPCWSTR pinName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN

  // Answers IMemInputPin, then CBasePin's.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  // IMemInputPin
  // The allocator in use, or a new CMemAllocator when there is none yet.
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;
  // E_NOTIMPL: the pin has no requirements.
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties) override;
  // The base checks the sample pointer and CheckStreaming.
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
  // Receive for each sample in turn until one does not answer S_OK;
  // `processed` counts those that did.
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample **samples, LONG count,
                                            LONG *processed) override;
  // S_OK: a derived pin may wait inside Receive.
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  // IPin
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  // Decommits the allocator and clears a run-time error.
  HRESULT Inactive() override;
  // Releases the allocator.
  HRESULT BreakConnect() override;

  HRESULT CheckStreaming();
  bool IsFlushing() const { return flushing; }
  bool IsReadOnly() const { return readOnly; }
  // The allocator in use, without a reference; null before NotifyAllocator.
  IMemAllocator *Allocator() const { return allocator; }
  // A run-time error stops streaming until the pin goes inactive or flushes.
  void SetRuntimeError() { runtimeError = true; }

 protected:
  IMemAllocator *allocator = nullptr;
  bool readOnly = false;
  std::atomic<bool> flushing{false};
  std::atomic<bool> runtimeError{false};
};
