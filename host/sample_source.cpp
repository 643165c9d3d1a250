/*
 * Negotiates an allocator when the pin connects, then fills its buffers with the caller's bytes
 * and pushes them to the receiver. Media types and the allocator request are set before
 * connecting; Active must then commit the allocator before a buffer can be had. Samples go through
 * the receiver's IMemInputPin, while end of stream, flushes and segments go to the connected pin
 * itself. BreakConnect gives back what CompleteConnect acquired.
 */
#include "host/sample_source.h"

#include <cstring>
#include <new>

#include "dshow/mem_allocator.h"

namespace {
// The class id the harness source reports; it is registered nowhere.
const CLSID kSampleSourceClassId = {
    0x5E1D3B70, 0x8A2C, 0x4F61, {0x9B, 0x0E, 0x3C, 0x71, 0xA4, 0x52, 0xD8, 0x16}};
}  // namespace

CSampleSourcePin::CSampleSourcePin(CBaseFilter *filter, CCritSec *lock, HRESULT *result,
                                   LPCWSTR pinName)
    : CBasePin(nullptr, filter, lock, result, pinName, PINDIR_OUTPUT) {}

// Releases the allocator and the receiver's interface if the pin is destroyed while connected;
// after an earlier BreakConnect both are null and nothing happens.
CSampleSourcePin::~CSampleSourcePin() { BreakConnect(); }

void CSampleSourcePin::AddMediaType(const AM_MEDIA_TYPE &type) {
  CAutoLock guard(lock);
  offeredTypes.emplace_back(type);
  IncrementTypeVersion();
}

void CSampleSourcePin::SetAllocatorRequest(const ALLOCATOR_PROPERTIES &newRequest) {
  CAutoLock guard(lock);
  request = newRequest;
}

HRESULT CSampleSourcePin::CheckMediaType(const CMediaType *) { return S_OK; }

HRESULT CSampleSourcePin::GetMediaType(int position, CMediaType *type) {
  if (position < 0) return E_INVALIDARG;
  CAutoLock guard(lock);
  // The end of the list is a success code, so a caller testing with FAILED does not notice it.
  // With two types, positions 0 and 1 give a type and position 2 gives VFW_S_NO_MORE_ITEMS.
  if (static_cast<size_t>(position) >= offeredTypes.size()) return VFW_S_NO_MORE_ITEMS;
  return type->Set(offeredTypes[static_cast<size_t>(position)]);
}

HRESULT CSampleSourcePin::CompleteConnect(IPin *receivePin) {
  IMemInputPin *memInput = nullptr;
  HRESULT result = receivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&memInput));
  if (FAILED(result)) return result;
  result = DecideAllocator(memInput);
  if (FAILED(result)) {
    memInput->Release();
    return result;
  }
  // The reference from QueryInterface passes to `input` and is held until BreakConnect.
  input = memInput;
  return S_OK;
}

HRESULT CSampleSourcePin::DecideAllocator(IMemInputPin *memInput) {
  ALLOCATOR_PROPERTIES wanted = request;
  ALLOCATOR_PROPERTIES needs{0, 0, 0, 0};
  // A receiver that states no requirements leaves the request as it is. Otherwise the larger value
  // wins field by field: a request of 2 buffers of 1048576 bytes against needs of 4 buffers of
  // 65536 gives 4 of 1048576.
  if (SUCCEEDED(memInput->GetAllocatorRequirements(&needs))) {
    if (needs.cBuffers > wanted.cBuffers) wanted.cBuffers = needs.cBuffers;
    if (needs.cbBuffer > wanted.cbBuffer) wanted.cbBuffer = needs.cbBuffer;
    if (needs.cbAlign > wanted.cbAlign) wanted.cbAlign = needs.cbAlign;
    if (needs.cbPrefix > wanted.cbPrefix) wanted.cbPrefix = needs.cbPrefix;
  }
  ALLOCATOR_PROPERTIES actual{};
  IMemAllocator *chosen = nullptr;
  // The receiver's allocator first, then one of our own.
  if (SUCCEEDED(memInput->GetAllocator(&chosen))) {
    // The order matters: the receiver is notified only once the allocator has taken the properties
    // with buffers at least as large as wanted. A refusal at any step falls through to the
    // source's own allocator.
    if (FAILED(chosen->SetProperties(&wanted, &actual)) || actual.cbBuffer < wanted.cbBuffer ||
        FAILED(memInput->NotifyAllocator(chosen, readOnly ? TRUE : FALSE))) {
      chosen->Release();
      chosen = nullptr;
    }
  }
  if (chosen == nullptr) {
    auto *own = new (std::nothrow) CMemAllocator(nullptr, nullptr);
    if (own == nullptr) return E_OUTOFMEMORY;
    // This reference passes to `allocator` on success, or is given up by the Release below on
    // failure.
    own->NonDelegatingAddRef();
    chosen = own;
    HRESULT result = chosen->SetProperties(&wanted, &actual);
    if (SUCCEEDED(result)) result = memInput->NotifyAllocator(chosen, readOnly ? TRUE : FALSE);
    if (FAILED(result)) {
      chosen->Release();
      return result;
    }
  }
  allocator = chosen;
  return S_OK;
}

HRESULT CSampleSourcePin::BreakConnect() {
  if (allocator != nullptr) {
    // The receiver may hold its own reference and keep the allocator alive, so it is decommitted
    // as well as released.
    allocator->Decommit();
    allocator->Release();
    allocator = nullptr;
  }
  if (input != nullptr) {
    input->Release();
    input = nullptr;
  }
  return S_OK;
}

// An unconnected pin succeeds, so it does not stop the filter from changing state.
HRESULT CSampleSourcePin::Active() { return allocator != nullptr ? allocator->Commit() : S_OK; }

HRESULT CSampleSourcePin::Inactive() { return allocator != nullptr ? allocator->Decommit() : S_OK; }

HRESULT CSampleSourcePin::GetDeliveryBuffer(IMediaSample **sample) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  if (allocator == nullptr) return VFW_E_NOT_CONNECTED;
  // With no flags the call waits while every buffer is in use. The caller must release the sample
  // to return its buffer.
  return allocator->GetBuffer(sample, nullptr, nullptr, 0);
}

HRESULT CSampleSourcePin::DeliverSample(IMediaSample *sample) {
  if (input == nullptr) return VFW_E_NOT_CONNECTED;
  // The caller keeps its own reference and still has to release the sample.
  return input->Receive(sample);
}

HRESULT CSampleSourcePin::DeliverBytes(const void *data, LONG length, REFERENCE_TIME *start,
                                       REFERENCE_TIME *stop) {
  if (input == nullptr) return VFW_E_NOT_CONNECTED;
  IMediaSample *sample = nullptr;
  HRESULT result = GetDeliveryBuffer(&sample);
  if (FAILED(result)) return result;
  BYTE *buffer = nullptr;
  result = sample->GetPointer(&buffer);
  // The length is set before the copy because a length beyond the buffer's size is refused here:
  // 3000000 bytes for a 1048576-byte buffer never reach memcpy.
  if (SUCCEEDED(result)) result = sample->SetActualDataLength(length);
  if (SUCCEEDED(result)) {
    if (length > 0) std::memcpy(buffer, data, static_cast<size_t>(length));
    // Samples are reused, so null times are passed on too: they clear what an earlier delivery
    // left.
    sample->SetTime(start, stop);
    result = input->Receive(sample);
  }
  // Reached on success and failure alike; a missed release would leave the pool one buffer short
  // and later block GetDeliveryBuffer.
  sample->Release();
  return result;
}

HRESULT CSampleSourcePin::Deliver(const void *data, LONG length) {
  return DeliverBytes(data, length, nullptr, nullptr);
}

HRESULT CSampleSourcePin::DeliverAt(const void *data, LONG length, REFERENCE_TIME start,
                                    REFERENCE_TIME stop) {
  return DeliverBytes(data, length, &start, &stop);
}

HRESULT CSampleSourcePin::DeliverEndOfStream() {
  return connected != nullptr ? connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CSampleSourcePin::DeliverBeginFlush() {
  return connected != nullptr ? connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CSampleSourcePin::DeliverEndFlush() {
  return connected != nullptr ? connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CSampleSourcePin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return connected != nullptr ? connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// Members are built in the order of their declaration, so `lock` and `pinResult` exist before the
// pin's constructor receives their addresses.
CSampleSourceFilter::CSampleSourceFilter(LPCWSTR pinName)
    : CBaseFilter(nullptr, nullptr, &lock, kSampleSourceClassId),
      pin(this, &lock, &pinResult, pinName) {}

CSampleSourceFilter::~CSampleSourceFilter() = default;
