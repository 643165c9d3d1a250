/*
 * Carries a filter through its states and passes each change on to the connected pins that a
 * derived class hands out. The state is written after the pins have been called, so a failed Pause
 * leaves the filter stopped, and a Run refused by a pin leaves it paused. JoinFilterGraph finds
 * the sink that NotifyEvent sends to, so events are refused until a graph has been joined.
 */
#include "dshow/base_filter.h"

#include <new>

#include "dshow/base_pin.h"
#include "dshow/enum_pins.h"
#include "dshow/wide_text.h"

CBaseFilter::CBaseFilter(const char *name, LPUNKNOWN outer, CCritSec *lock, REFCLSID classId)
    : CUnknown(name, outer), lock(lock), classId(classId) {}

// The name and the clock are owned here; the graph and its sink are not released, as no reference
// to them is held.
CBaseFilter::~CBaseFilter() {
  delete[] filterName;
  if (clock != nullptr) clock->Release();
}

HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  // Each cast picks the base whose method table the caller expects. IAMovieSetup is a separate
  // base, so its pointer differs from the IBaseFilter one.
  if (IsEqualGUID(riid, IID_IBaseFilter)) return GetInterface(static_cast<IBaseFilter *>(this), object);
  if (IsEqualGUID(riid, IID_IMediaFilter)) return GetInterface(static_cast<IMediaFilter *>(this), object);
  if (IsEqualGUID(riid, IID_IPersist)) return GetInterface(static_cast<IPersist *>(this), object);
  if (IsEqualGUID(riid, IID_IAMovieSetup)) return GetInterface(static_cast<IAMovieSetup *>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetClassID(CLSID *out) {
  if (out == nullptr) return E_POINTER;
  *out = classId;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Stop() {
  CAutoLock guard(lock);
  HRESULT result = S_OK;
  if (state != State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin *pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT pinResult = pin->Inactive();
      // A failing pin does not end the loop, so the later pins still go inactive. The first
      // failure is kept: if pins 0 and 2 fail, pin 0's code is the answer, and the state becomes
      // stopped all the same.
      if (FAILED(pinResult) && SUCCEEDED(result)) result = pinResult;
    }
  }
  state = State_Stopped;
  return result;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Pause() {
  CAutoLock guard(lock);
  // Pins are activated only on the way out of stopped; coming from running, just the state
  // changes.
  if (state == State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin *pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT result = pin->Active();
      if (FAILED(result)) return result;
    }
  }
  state = State_Paused;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock guard(lock);
  // Stored even when the filter is already running, where a repeated Run changes nothing else.
  startTime = start;
  if (state == State_Stopped) {
    // Pause takes the same lock again, so the lock must let its owner re-enter. It leaves the
    // state paused, so the test below holds and the pins' Run follows.
    const HRESULT result = Pause();
    if (FAILED(result)) return result;
  }
  if (state != State_Running) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin *pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT result = pin->Run(start);
      if (FAILED(result)) return result;
    }
  }
  state = State_Running;
  return S_OK;
}

// Takes no lock, as the state is atomic: a caller is answered during a transition too, with the
// old state until the pins have been called.
HRESULT STDMETHODCALLTYPE CBaseFilter::GetState(DWORD, FILTER_STATE *out) {
  if (out == nullptr) return E_POINTER;
  *out = state;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::SetSyncSource(IReferenceClock *newClock) {
  CAutoLock guard(lock);
  // The new reference comes first, so that setting the same clock again cannot destroy it when the
  // filter holds its last reference.
  if (newClock != nullptr) newClock->AddRef();
  if (clock != nullptr) clock->Release();
  clock = newClock;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetSyncSource(IReferenceClock **out) {
  if (out == nullptr) return E_POINTER;
  // Keeps SetSyncSource from releasing the clock between the copy and the AddRef.
  CAutoLock guard(lock);
  *out = clock;
  if (clock != nullptr) clock->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::EnumPins(IEnumPins **enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = new (std::nothrow) CEnumPins(this);
  if (*enumerator == nullptr) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::FindPin(LPCWSTR id, IPin **out) {
  if (id == nullptr || out == nullptr) return E_POINTER;
  CAutoLock guard(lock);
  const int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin *pin = GetPin(i);
    if (pin != nullptr && WideEqual(pin->PinName(), id)) {
      *out = pin;
      pin->AddRef();
      return S_OK;
    }
  }
  *out = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryFilterInfo(FILTER_INFO *info) {
  if (info == nullptr) return E_POINTER;
  WideCopyTruncated(info->achName, MAX_FILTER_NAME, filterName);
  info->pGraph = graph;
  // The caller gets a reference of its own and must release pGraph, although the filter holds
  // none.
  if (graph != nullptr) graph->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::JoinFilterGraph(IFilterGraph *newGraph, LPCWSTR name) {
  CAutoLock guard(lock);
  graph = newGraph;
  // Cleared first, so that after leaving a graph, or joining one without an event sink,
  // NotifyEvent answers E_NOTIMPL.
  eventSink = nullptr;
  if (graph != nullptr) {
    // Keep the sink without a reference: the graph outlives its filters'
    // membership and holds a reference on each of them.
    IMediaEventSink *sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink)))) {
      eventSink = sink;
      sink->Release();
    }
  }
  delete[] filterName;
  filterName = nullptr;
  if (graph != nullptr && name != nullptr) {
    filterName = WideDuplicate(name);
    if (filterName == nullptr) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryVendorInfo(LPWSTR *vendorInfo) {
  if (vendorInfo == nullptr) return E_POINTER;
  *vendorInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Register() {
  return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Unregister() {
  return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink *sink = eventSink;
  if (sink == nullptr) return E_NOTIMPL;
  // The cast to IBaseFilter comes before the conversion to an integer, since the receiver turns
  // the number back into that interface and the class has several bases.
  if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this));
  return sink->Notify(code, param1, param2);
}

void CBaseFilter::IncrementPinVersion() { ++pinVersion; }
