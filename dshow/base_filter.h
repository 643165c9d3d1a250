// CBaseFilter: the filter side of a DirectShow filter. It keeps the state
// (stopped, paused, running), the graph it has joined with the graph's event
// sink, the reference clock and the start time; derived classes supply the
// pins (GetPinCount, GetPin).
//
// State changes run under the filter lock given at construction:
//   Pause  from stopped: Active on each connected pin, then paused.
//   Run    from stopped: the filter's own (virtual) Pause first; then Run on
//          each connected pin, then running.
//   Stop   from paused or running: Inactive on each connected pin, then
//          stopped; nothing happens when already stopped.
// A pin's failure stops the transition and is the answer.
//
// The graph is held without a reference (it holds the filter), and so is its
// event sink.
#pragma once

#include <atomic>

#include "dshow/crit_sec.h"
#include "dshow/setup.h"
#include "dshow/unknown.h"
#include "platform/dshow.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  CBaseFilter(const char *name, LPUNKNOWN outer, CCritSec *lock, REFCLSID classId);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN

  // Answers IBaseFilter, IMediaFilter, IPersist and IAMovieSetup, then
  // CUnknown's.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID *classId) override;

  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  // The state at once; the time-out is not used.
  HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE *state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) override;

  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **enumerator) override;
  // The pin whose name is `id`; VFW_E_NOT_FOUND when there is none.
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) override;
  // Joins (or with a null graph leaves) a graph under `name`.
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
  // E_NOTIMPL: there is no vendor text.
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *vendorInfo) override;

  // IAMovieSetup: S_FALSE when GetSetupData has nothing to register; module
  // registration goes through the factory templates instead (E_NOTIMPL).
  HRESULT STDMETHODCALLTYPE Register() override;
  HRESULT STDMETHODCALLTYPE Unregister() override;

  // The pins, numbered from 0; GetPin answers null for a number out of range.
  virtual int GetPinCount() = 0;
  virtual CBasePin *GetPin(int n) = 0;
  // Registration data of the filter, or null.
  virtual const AMOVIESETUP_FILTER *GetSetupData() { return nullptr; }

  // Passes an event to the graph's event sink: E_NOTIMPL outside a graph.
  // For EC_COMPLETE the second parameter becomes this filter's IBaseFilter.
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

  // A change of the pin set; enumerators made before it fall out of sync.
  void IncrementPinVersion();
  LONG GetPinVersion() const { return pinVersion; }

  FILTER_STATE State() const { return state; }
  bool IsStopped() const { return state == State_Stopped; }
  bool IsActive() const { return state != State_Stopped; }
  IFilterGraph *GetFilterGraph() const { return graph; }
  IReferenceClock *Clock() const { return clock; }
  REFERENCE_TIME StartTime() const { return startTime; }
  CCritSec *FilterLock() const { return lock; }

 protected:
  std::atomic<FILTER_STATE> state{State_Stopped};
  REFERENCE_TIME startTime = 0;
  IReferenceClock *clock = nullptr;

 private:
  CCritSec *lock;
  CLSID classId;
  IFilterGraph *graph = nullptr;
  IMediaEventSink *eventSink = nullptr;
  WCHAR *filterName = nullptr;
  std::atomic<LONG> pinVersion{1};
};
