// The filter-graph interfaces on POSIX, in their documented method order:
// pins and their enumerators, filters, the graph, the clock, quality control,
// self-registration and the file sink.
#pragma once

#include "platform/posix/com_base.h"
#include "platform/posix/dshow_types.h"

// IPin uses IEnumMediaTypes before its definition, and a pointer needs only the name. IBaseFilter
// and IFilterGraph are already declared in dshow_types.h.
struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IReferenceClock;

// Callers reach a method by its position in the table, so adding, dropping or moving one shifts
// those after it and breaks callers built against the old order. The same holds for the other
// interfaces here.
struct IPin : public IUnknown {
  STDMETHOD(Connect)(IPin *receivePin, const AM_MEDIA_TYPE *mediaType) PURE;
  // The pin on which Connect was called calls this on its partner and passes itself as connector;
  // an error here refuses the connection.
  STDMETHOD(ReceiveConnection)(IPin *connector, const AM_MEDIA_TYPE *mediaType) PURE;
  STDMETHOD(Disconnect)() PURE;
  STDMETHOD(ConnectedTo)(IPin **pin) PURE;
  STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE *mediaType) PURE;
  STDMETHOD(QueryPinInfo)(PIN_INFO *info) PURE;
  STDMETHOD(QueryDirection)(PIN_DIRECTION *direction) PURE;
  // The callee allocates the string with CoTaskMemAlloc and the caller frees it.
  // IBaseFilter::FindPin turns the same id back into the pin.
  STDMETHOD(QueryId)(LPWSTR *id) PURE;
  STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE *mediaType) PURE;
  STDMETHOD(EnumMediaTypes)(IEnumMediaTypes **enumerator) PURE;
  STDMETHOD(QueryInternalConnections)(IPin **pins, ULONG *count) PURE;
  STDMETHOD(EndOfStream)() PURE;
  STDMETHOD(BeginFlush)() PURE;
  STDMETHOD(EndFlush)() PURE;
  STDMETHOD(NewSegment)(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) PURE;

 protected:
  // Protected, so code that holds an IPin pointer cannot delete it and gives up its reference with
  // Release instead.
  ~IPin() = default;
};

struct IEnumPins : public IUnknown {
  // The caller releases each pin it gets. S_FALSE means that fewer than count were left, so
  // fetched tells how many entries are valid.
  STDMETHOD(Next)(ULONG count, IPin **pins, ULONG *fetched) PURE;
  STDMETHOD(Skip)(ULONG count) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumPins **clone) PURE;

 protected:
  ~IEnumPins() = default;
};

struct IEnumMediaTypes : public IUnknown {
  STDMETHOD(Next)(ULONG count, AM_MEDIA_TYPE **mediaTypes, ULONG *fetched) PURE;
  STDMETHOD(Skip)(ULONG count) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumMediaTypes **clone) PURE;

 protected:
  ~IEnumMediaTypes() = default;
};

struct IReferenceClock : public IUnknown {
  STDMETHOD(GetTime)(REFERENCE_TIME *time) PURE;
  // The event is signalled once, at baseTime + streamTime. In units of 100 ns, 50,000,000 plus
  // 10,000,000 falls due at 60,000,000, six seconds on the clock.
  STDMETHOD(AdviseTime)(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                        DWORD_PTR *cookie) PURE;
  STDMETHOD(AdvisePeriodic)(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                            HSEMAPHORE semaphore, DWORD_PTR *cookie) PURE;
  STDMETHOD(Unadvise)(DWORD_PTR cookie) PURE;

 protected:
  ~IReferenceClock() = default;
};

// Deriving from IPersist puts GetClassID ahead of Stop in the method table.
struct IMediaFilter : public IPersist {
  STDMETHOD(Stop)() PURE;
  STDMETHOD(Pause)() PURE;
  // The clock time at which stream time is zero: with start at 50,000,000, a sample stamped
  // 10,000,000 is due at 60,000,000.
  STDMETHOD(Run)(REFERENCE_TIME start) PURE;
  STDMETHOD(GetState)(DWORD milliseconds, FILTER_STATE *state) PURE;
  STDMETHOD(SetSyncSource)(IReferenceClock *clock) PURE;
  STDMETHOD(GetSyncSource)(IReferenceClock **clock) PURE;

 protected:
  ~IMediaFilter() = default;
};

struct IBaseFilter : public IMediaFilter {
  STDMETHOD(EnumPins)(IEnumPins **enumerator) PURE;
  STDMETHOD(FindPin)(LPCWSTR id, IPin **pin) PURE;
  STDMETHOD(QueryFilterInfo)(FILTER_INFO *info) PURE;
  // The filter keeps graph without AddRef, since the graph holds the filter and a counted pointer
  // back would keep both alive. A null graph means the filter is leaving.
  STDMETHOD(JoinFilterGraph)(IFilterGraph *graph, LPCWSTR name) PURE;
  STDMETHOD(QueryVendorInfo)(LPWSTR *vendorInfo) PURE;

 protected:
  ~IBaseFilter() = default;
};

struct IEnumFilters : public IUnknown {
  STDMETHOD(Next)(ULONG count, IBaseFilter **filters, ULONG *fetched) PURE;
  STDMETHOD(Skip)(ULONG count) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFilters **clone) PURE;

 protected:
  ~IEnumFilters() = default;
};

struct IFilterGraph : public IUnknown {
  STDMETHOD(AddFilter)(IBaseFilter *filter, LPCWSTR name) PURE;
  STDMETHOD(RemoveFilter)(IBaseFilter *filter) PURE;
  STDMETHOD(EnumFilters)(IEnumFilters **enumerator) PURE;
  STDMETHOD(FindFilterByName)(LPCWSTR name, IBaseFilter **filter) PURE;
  STDMETHOD(ConnectDirect)(IPin *output, IPin *input, const AM_MEDIA_TYPE *mediaType) PURE;
  STDMETHOD(Reconnect)(IPin *pin) PURE;
  STDMETHOD(Disconnect)(IPin *pin) PURE;
  STDMETHOD(SetDefaultSyncSource)() PURE;

 protected:
  ~IFilterGraph() = default;
};

struct IQualityControl : public IUnknown {
  STDMETHOD(Notify)(IBaseFilter *self, Quality quality) PURE;
  STDMETHOD(SetSink)(IQualityControl *sink) PURE;

 protected:
  ~IQualityControl() = default;
};

struct IAMovieSetup : public IUnknown {
  STDMETHOD(Register)() PURE;
  STDMETHOD(Unregister)() PURE;

 protected:
  ~IAMovieSetup() = default;
};

struct IFileSinkFilter : public IUnknown {
  STDMETHOD(SetFileName)(LPCOLESTR fileName, const AM_MEDIA_TYPE *mediaType) PURE;
  STDMETHOD(GetCurFile)(LPOLESTR *fileName, AM_MEDIA_TYPE *mediaType) PURE;

 protected:
  ~IFileSinkFilter() = default;
};

extern const IID IID_IPin;
extern const IID IID_IEnumPins;
extern const IID IID_IEnumMediaTypes;
extern const IID IID_IReferenceClock;
extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IEnumFilters;
extern const IID IID_IFilterGraph;
extern const IID IID_IQualityControl;
extern const IID IID_IAMovieSetup;
extern const IID IID_IFileSinkFilter;
