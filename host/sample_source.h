// The upstream end of a test or host graph: a source filter with one output
// pin that connects to an input pin and delivers media samples through a
// memory allocator.
//
//   auto *source = new CSampleSourceFilter(OLESTR("Output"));
//   source->AddRef();
//   source->Pin()->AddMediaType(type);            // what it offers, if anything
//   graph->AddFilter(source, OLESTR("source"));
//   graph->ConnectDirect(source->Pin(), writerPin, &type);   // or a null type
//   graph->Run();
//   source->Pin()->Deliver(bytes, length);         // appended samples
//   source->Pin()->DeliverAt(bytes, length, start, stop);    // with times
//   source->Pin()->DeliverEndOfStream();
//
// The allocator: the input pin's own when it offers one that takes the
// requested properties, else a CMemAllocator of the source's; committed while
// the filter is active. The default request is 2 buffers of 1 MiB.
#pragma once

#include <vector>

#include "dshow/base_filter.h"
#include "dshow/base_pin.h"
#include "dshow/crit_sec.h"
#include "platform/dshow.h"

class CSampleSourcePin : public CBasePin {
 public:
  CSampleSourcePin(CBaseFilter *filter, CCritSec *lock, HRESULT *result, LPCWSTR pinName);
  ~CSampleSourcePin() override;

  // Types offered to the receiver when a connection is asked for without a
  // full type, in this order.
  void AddMediaType(const AM_MEDIA_TYPE &type);
  // The allocator properties asked for at the next connection.
  void SetAllocatorRequest(const ALLOCATOR_PROPERTIES &request);
  // Whether the receiver is told at the next connection that its samples
  // are read-only (as a tee tells its branches, which share them).
  void SetReadOnlySamples(bool value) { readOnly = value; }

  // A sample of `length` bytes copied from `data`, without times or with
  // start and stop; the receiver's answer. VFW_E_NOT_CONNECTED when
  // unconnected; VFW_E_BUFFER_OVERFLOW when the bytes do not fit a buffer.
  HRESULT Deliver(const void *data, LONG length);
  HRESULT DeliverAt(const void *data, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop);
  // An empty buffer from the allocator, for samples made by hand.
  HRESULT GetDeliveryBuffer(IMediaSample **sample);
  // Passes a sample made by hand to the receiver.
  HRESULT DeliverSample(IMediaSample *sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // The allocator in use, without a reference; null while unconnected.
  IMemAllocator *Allocator() const { return allocator; }

  // Accepts every type: the source sends whatever it is connected with.
  HRESULT CheckMediaType(const CMediaType *type) override;
  HRESULT GetMediaType(int position, CMediaType *type) override;
  HRESULT CompleteConnect(IPin *receivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  // An output pin is not flushed from upstream.
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }

 private:
  HRESULT DecideAllocator(IMemInputPin *input);
  HRESULT DeliverBytes(const void *data, LONG length, REFERENCE_TIME *start, REFERENCE_TIME *stop);

  std::vector<CMediaType> offeredTypes;
  ALLOCATOR_PROPERTIES request{2, 1 << 20, 1, 0};
  bool readOnly = false;
  IMemInputPin *input = nullptr;
  IMemAllocator *allocator = nullptr;
};

class CSampleSourceFilter : public CBaseFilter {
 public:
  explicit CSampleSourceFilter(LPCWSTR pinName);
  ~CSampleSourceFilter() override;

  int GetPinCount() override { return 1; }
  CBasePin *GetPin(int n) override { return n == 0 ? &pin : nullptr; }

  CSampleSourcePin *Pin() { return &pin; }

 private:
  CCritSec lock;
  HRESULT pinResult = S_OK;
  CSampleSourcePin pin;
};
