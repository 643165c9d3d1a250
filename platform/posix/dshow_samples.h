// The sample transport on POSIX: media samples, their allocator and the
// input pin that receives them, in their documented method order.
#pragma once

#include "platform/posix/com_base.h"
#include "platform/posix/dshow_types.h"

struct IMediaSample : public IUnknown {
  STDMETHOD(GetPointer)(BYTE **buffer) PURE;
  // Returns the capacity itself, not an HRESULT, so it must not be tested with SUCCEEDED.
  // SetActualDataLength may not go beyond it.
  STDMETHOD_(LONG, GetSize)() PURE;
  STDMETHOD(GetTime)(REFERENCE_TIME *start, REFERENCE_TIME *stop) PURE;
  STDMETHOD(SetTime)(REFERENCE_TIME *start, REFERENCE_TIME *stop) PURE;
  // Answers S_OK for yes and S_FALSE for no. Both pass SUCCEEDED, so compare with S_OK; IsPreroll
  // and IsDiscontinuity work alike.
  STDMETHOD(IsSyncPoint)() PURE;
  STDMETHOD(SetSyncPoint)(BOOL syncPoint) PURE;
  STDMETHOD(IsPreroll)() PURE;
  STDMETHOD(SetPreroll)(BOOL preroll) PURE;
  STDMETHOD_(LONG, GetActualDataLength)() PURE;
  STDMETHOD(SetActualDataLength)(LONG length) PURE;
  STDMETHOD(GetMediaType)(AM_MEDIA_TYPE **mediaType) PURE;
  STDMETHOD(SetMediaType)(AM_MEDIA_TYPE *mediaType) PURE;
  STDMETHOD(IsDiscontinuity)() PURE;
  STDMETHOD(SetDiscontinuity)(BOOL discontinuity) PURE;
  STDMETHOD(GetMediaTime)(LONGLONG *start, LONGLONG *end) PURE;
  STDMETHOD(SetMediaTime)(LONGLONG *start, LONGLONG *end) PURE;

 protected:
  ~IMediaSample() = default;
};

// The order is SetProperties, Commit, GetBuffer, then Decommit; the properties cannot change while
// the allocator is committed.
struct IMemAllocator : public IUnknown {
  STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) PURE;
  STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES *properties) PURE;
  STDMETHOD(Commit)() PURE;
  STDMETHOD(Decommit)() PURE;
  // Waits for a free sample unless flags has AM_GBF_NOWAIT; Decommit ends the wait with an error.
  STDMETHOD(GetBuffer)(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *end,
                       DWORD flags) PURE;
  // Called by a sample whose last reference is released, not by the code that used the sample.
  STDMETHOD(ReleaseBuffer)(IMediaSample *sample) PURE;

 protected:
  ~IMemAllocator() = default;
};

struct IMemInputPin : public IUnknown {
  STDMETHOD(GetAllocator)(IMemAllocator **allocator) PURE;
  STDMETHOD(NotifyAllocator)(IMemAllocator *allocator, BOOL readOnly) PURE;
  STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES *properties) PURE;
  STDMETHOD(Receive)(IMediaSample *sample) PURE;
  // On return processed tells how many samples were accepted, which may be fewer than count.
  STDMETHOD(ReceiveMultiple)(IMediaSample **samples, LONG count, LONG *processed) PURE;
  STDMETHOD(ReceiveCanBlock)() PURE;

 protected:
  ~IMemInputPin() = default;
};

extern const IID IID_IMediaSample;
extern const IID IID_IMemAllocator;
extern const IID IID_IMemInputPin;
