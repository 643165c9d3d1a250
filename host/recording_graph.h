// A minimal filter graph for tests and the host program: it holds its
// filters, connects their pins, moves them through their states and records
// every event a filter raises through its IMediaEventSink.
//
//   auto *graph = new CRecordingGraph();
//   graph->AddRef();
//   graph->AddFilter(writer, OLESTR("writer"));   // JoinFilterGraph(graph, name)
//   graph->ConnectDirect(sourcePin, writerPin, &type);
//   graph->Run();                                  // Pause, then Run, on every filter
//   ...                                            // samples, end of stream
//   graph->Stop();
//   graph->EventCount(EC_COMPLETE);
//   graph->Release();                              // disconnects and releases all
//
// State changes go to the filters in the order they were added. Removing a
// filter, and releasing the graph, stops it, disconnects its pins from both
// sides (connections hold references across filters) and lets it leave.
// Event parameters are recorded as given; an event whose second parameter
// is a block of task memory is freed by FreeParam2OfEvents.
#pragma once

#include <mutex>
#include <vector>

#include "dshow/unknown.h"
#include "platform/dshow.h"

struct RecordedEvent {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

class CRecordingGraph : public CUnknown, public IFilterGraph, public IMediaEventSink {
 public:
  CRecordingGraph();
  ~CRecordingGraph() override;

  DECLARE_IUNKNOWN
  // Answers IFilterGraph and IMediaEventSink, then CUnknown's.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  // IFilterGraph
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter *filter, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter *filter) override;
  // E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters **enumerator) override;
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter **filter) override;
  // The output pin's Connect.
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin *output, IPin *input,
                                          const AM_MEDIA_TYPE *mediaType) override;
  // E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE Reconnect(IPin *pin) override;
  HRESULT STDMETHODCALLTYPE Disconnect(IPin *pin) override;
  // S_OK: the graph runs without a clock.
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;

  // IMediaEventSink: records the event; S_OK.
  HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // State changes of every filter; the first failure is the answer.
  HRESULT Pause();
  HRESULT Run(REFERENCE_TIME start = 0);
  HRESULT Stop();

  std::vector<RecordedEvent> Events();
  int EventCount(LONG code);
  void ClearEvents();
  // CoTaskMemFree on the second parameter of each recorded event of `code`,
  // which is set to 0.
  void FreeParam2OfEvents(LONG code);

 private:
  struct Member {
    IBaseFilter *filter;
    WCHAR *name;
  };
  template <typename Change>
  HRESULT ChangeState(Change change);
  static void DisconnectPins(IBaseFilter *filter);
  static void Leave(Member &member);

  std::mutex eventMutex;
  std::vector<RecordedEvent> events;
  std::vector<Member> members;
};
