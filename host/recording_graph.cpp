/*
 * Keeps a list of filters, each with a reference and its own copy of the name, and passes
 * connection and state calls on to them. A filter gets into the list through AddFilter and goes
 * out through Leave, which RemoveFilter and the destructor share. Events arrive through Notify and
 * stay recorded until ClearEvents. The mutex guards the events alone: the member list has no lock,
 * so calls that add, remove, find or change the state of filters must not overlap.
 */
#include "host/recording_graph.h"

#include "dshow/wide_text.h"

CRecordingGraph::CRecordingGraph() : CUnknown(nullptr, nullptr) {}

CRecordingGraph::~CRecordingGraph() {
  // Each filter holds a pointer back to this graph from JoinFilterGraph, so it has to be told to
  // leave before the graph's memory goes.
  for (Member &member : members) Leave(member);
}

HRESULT STDMETHODCALLTYPE CRecordingGraph::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IFilterGraph))
    return GetInterface(static_cast<IFilterGraph *>(this), object);
  if (IsEqualGUID(riid, IID_IMediaEventSink))
    return GetInterface(static_cast<IMediaEventSink *>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT STDMETHODCALLTYPE CRecordingGraph::AddFilter(IBaseFilter *filter, LPCWSTR name) {
  if (filter == nullptr) return E_POINTER;
  // The name is copied before the filter joins, so running out of memory leaves the filter
  // untouched. A null name is kept as null.
  WCHAR *copy = name != nullptr ? WideDuplicate(name) : nullptr;
  if (name != nullptr && copy == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = filter->JoinFilterGraph(this, name);
  if (FAILED(result)) {
    delete[] copy;
    return result;
  }
  filter->AddRef();
  members.push_back({filter, copy});
  return S_OK;
}

void CRecordingGraph::DisconnectPins(IBaseFilter *filter) {
  IEnumPins *pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return;
  IPin *pin = nullptr;
  ULONG fetched = 0;
  // The peer is asked for while this pin is still connected, because afterwards ConnectedTo has no
  // peer to give. ConnectedTo returns a reference, hence the Release.
  while (pins->Next(1, &pin, &fetched) == S_OK) {
    IPin *peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
      peer->Disconnect();
      peer->Release();
    }
    pin->Disconnect();
    pin->Release();
  }
  pins->Release();
}

void CRecordingGraph::Leave(Member &member) {
  // Stop comes first because pins refuse to disconnect while their filter is active. Release comes
  // last, since it may destroy the filter the earlier calls use.
  member.filter->Stop();
  DisconnectPins(member.filter);
  member.filter->JoinFilterGraph(nullptr, nullptr);
  member.filter->Release();
  delete[] member.name;
}

HRESULT STDMETHODCALLTYPE CRecordingGraph::RemoveFilter(IBaseFilter *filter) {
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->filter != filter) continue;
    // The copy takes over the reference and the name, as erase moves later members into this place
    // and makes the iterator invalid.
    Member member = *it;
    members.erase(it);
    Leave(member);
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CRecordingGraph::EnumFilters(IEnumFilters **enumerator) {
  if (enumerator != nullptr) *enumerator = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CRecordingGraph::FindFilterByName(LPCWSTR name, IBaseFilter **filter) {
  if (name == nullptr || filter == nullptr) return E_POINTER;
  for (const Member &member : members) {
    // With duplicate names the filter added first is found. The caller owns the reference
    // returned.
    if (WideEqual(member.name, name)) {
      *filter = member.filter;
      member.filter->AddRef();
      return S_OK;
    }
  }
  *filter = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CRecordingGraph::ConnectDirect(IPin *output, IPin *input,
                                                         const AM_MEDIA_TYPE *mediaType) {
  if (output == nullptr || input == nullptr) return E_POINTER;
  return output->Connect(input, mediaType);
}

HRESULT STDMETHODCALLTYPE CRecordingGraph::Reconnect(IPin *) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CRecordingGraph::Disconnect(IPin *pin) {
  if (pin == nullptr) return E_POINTER;
  return pin->Disconnect();
}

HRESULT STDMETHODCALLTYPE CRecordingGraph::SetDefaultSyncSource() { return S_OK; }

HRESULT STDMETHODCALLTYPE CRecordingGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  // Filters may raise events from their streaming threads while another thread reads the list.
  std::lock_guard<std::mutex> guard(eventMutex);
  events.push_back({code, param1, param2});
  return S_OK;
}

// A failure does not end the walk. If three filters answer S_OK, E_FAIL and E_OUTOFMEMORY, all
// three are called and the answer is E_FAIL; success codes such as S_FALSE become S_OK.
template <typename Change>
HRESULT CRecordingGraph::ChangeState(Change change) {
  HRESULT first = S_OK;
  for (const Member &member : members) {
    const HRESULT result = change(member.filter);
    if (FAILED(result) && SUCCEEDED(first)) first = result;
  }
  return first;
}

HRESULT CRecordingGraph::Pause() {
  return ChangeState([](IBaseFilter *filter) { return filter->Pause(); });
}

HRESULT CRecordingGraph::Run(REFERENCE_TIME start) {
  return ChangeState([start](IBaseFilter *filter) { return filter->Run(start); });
}

HRESULT CRecordingGraph::Stop() {
  return ChangeState([](IBaseFilter *filter) { return filter->Stop(); });
}

std::vector<RecordedEvent> CRecordingGraph::Events() {
  std::lock_guard<std::mutex> guard(eventMutex);
  // The caller gets a copy to walk without the lock, but a pointer in param2 is shared with the
  // record and dangles once FreeParam2OfEvents has run.
  return events;
}

int CRecordingGraph::EventCount(LONG code) {
  std::lock_guard<std::mutex> guard(eventMutex);
  int count = 0;
  for (const RecordedEvent &event : events) count += event.code == code ? 1 : 0;
  return count;
}

void CRecordingGraph::ClearEvents() {
  std::lock_guard<std::mutex> guard(eventMutex);
  // Clearing frees no task memory, so FreeParam2OfEvents must run first for codes whose second
  // parameter owns a block.
  events.clear();
}

void CRecordingGraph::FreeParam2OfEvents(LONG code) {
  std::lock_guard<std::mutex> guard(eventMutex);
  for (RecordedEvent &event : events) {
    if (event.code != code) continue;
    CoTaskMemFree(reinterpret_cast<void *>(event.param2));
    // Zero makes a second call harmless, as CoTaskMemFree ignores null.
    event.param2 = 0;
  }
}
