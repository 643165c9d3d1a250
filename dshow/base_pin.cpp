/*
 * Negotiates and holds the connection between two pins. Connect picks candidate media types
 * through AgreeMediaType and TryMediaTypes and hands each to AttemptConnection, which calls the
 * peer's ReceiveConnection; that side runs the same hooks in the same order. The IPin methods that
 * read or change the connection take the lock given to the constructor, and the private helpers
 * rely on their caller holding it. A successful connection leaves a counted peer in `connected`
 * and the agreed type in `mediaType`; DisconnectInternal clears both together.
 */
#include "dshow/base_pin.h"

#include <cstring>
#include <new>

#include "dshow/base_filter.h"
#include "dshow/enum_media_types.h"
#include "dshow/wide_text.h"

CBasePin::CBasePin(const char *objectName, CBaseFilter *filter, CCritSec *lock, HRESULT *result,
                   LPCWSTR name, PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr),
      filter(filter),
      lock(lock),
      pinName(WideDuplicate(name)),
      direction(direction) {
  // A null name is accepted; only a given name that could not be copied is a failure. Otherwise
  // *result keeps whatever value the caller put there.
  if (name != nullptr && pinName == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
}

CBasePin::~CBasePin() {
  // A pin destroyed while connected still owns its reference on the peer. Neither BreakConnect nor
  // the peer's Disconnect is called from here.
  if (connected != nullptr) connected->Release();
  delete[] pinName;
}

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IPin)) return GetInterface(static_cast<IPin *>(this), object);
  if (IsEqualGUID(riid, IID_IQualityControl))
    return GetInterface(static_cast<IQualityControl *>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// Holding just a pin therefore keeps its whole filter alive.
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef() { return filter->AddRef(); }

ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease() { return filter->Release(); }

bool CBasePin::IsStopped() const { return filter->IsStopped(); }

HRESULT STDMETHODCALLTYPE CBasePin::Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) {
  if (receivePin == nullptr) return E_POINTER;
  CAutoLock guard(lock);
  if (connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // TryMediaTypes reads a null pattern as no restriction, so each enumerated type becomes a
  // candidate.
  if (type == nullptr) return AgreeMediaType(receivePin, nullptr);
  const CMediaType pattern(*type);
  return AgreeMediaType(receivePin, &pattern);
}

HRESULT CBasePin::AgreeMediaType(IPin *receivePin, const CMediaType *pattern) {
  // A type that is not partial leaves nothing to negotiate: it gets one attempt, whose result is
  // returned without falling back to the enumerators.
  if (pattern != nullptr && !pattern->IsPartiallySpecified())
    return AttemptConnection(receivePin, pattern);

  // A specific failure replaces this default, and a later specific one replaces an earlier. If the
  // receiver's pass ends in VFW_E_INVALID_DIRECTION and the own pass in VFW_E_NO_ACCEPTABLE_TYPES,
  // the caller gets VFW_E_INVALID_DIRECTION.
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  // The receiver's types first, then this pin's own.
  IEnumMediaTypes *types = nullptr;
  if (SUCCEEDED(receivePin->EnumMediaTypes(&types)) && types != nullptr) {
    const HRESULT result = TryMediaTypes(receivePin, pattern, types);
    types->Release();
    if (SUCCEEDED(result)) return result;
    if (result != VFW_E_NO_ACCEPTABLE_TYPES) failure = result;
  }
  if (SUCCEEDED(EnumMediaTypes(&types)) && types != nullptr) {
    const HRESULT result = TryMediaTypes(receivePin, pattern, types);
    types->Release();
    if (SUCCEEDED(result)) return result;
    if (result != VFW_E_NO_ACCEPTABLE_TYPES) failure = result;
  }
  return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin *receivePin, const CMediaType *pattern,
                                IEnumMediaTypes *types) {
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE *candidate = nullptr;
    ULONG fetched = 0;
    // Anything but S_OK ends the walk, VFW_E_ENUM_OUT_OF_SYNC included, so a list that changes
    // midway counts as exhausted.
    if (types->Next(1, &candidate, &fetched) != S_OK || fetched != 1) break;
    // The copy lets the task-memory original be freed at once, ahead of the `continue` and
    // `return` below.
    const CMediaType type(*candidate);
    DeleteMediaType(candidate);
    if (pattern != nullptr && !type.MatchesPartial(pattern)) continue;
    const HRESULT result = AttemptConnection(receivePin, &type);
    if (SUCCEEDED(result)) return result;
    // A plain refusal of one candidate says nothing; other failures do.
    if (result != E_FAIL && result != E_INVALIDARG && result != VFW_E_TYPE_NOT_ACCEPTED)
      failure = result;
  }
  return failure;
}

HRESULT CBasePin::AttemptConnection(IPin *receivePin, const CMediaType *type) {
  HRESULT result = CheckConnect(receivePin);
  if (FAILED(result)) {
    BreakConnect();
    return result;
  }
  result = CheckMediaType(type);
  // S_FALSE from the hook is a refusal but also a success code, so it is turned into a failure;
  // passed on unchanged, it would look like a finished connection to TryMediaTypes.
  if (result != S_OK) {
    BreakConnect();
    return FAILED(result) ? result : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The peer is stored before the remaining hooks run, so overrides of SetMediaType and
  // CompleteConnect can already use GetConnected. From here on a failure must also go through
  // DisconnectInternal to give the reference back.
  connected = receivePin;
  connected->AddRef();
  result = SetMediaType(type);
  // Kept apart from `result`, which CompleteConnect overwrites.
  bool received = false;
  if (SUCCEEDED(result)) {
    result = receivePin->ReceiveConnection(this, type);
    received = SUCCEEDED(result);
  }
  if (SUCCEEDED(result)) result = CompleteConnect(receivePin);
  if (SUCCEEDED(result)) return S_OK;
  // The receiver took the connection before CompleteConnect failed.
  if (received) receivePin->Disconnect();
  // BreakConnect comes first so that an override still sees the peer and the media type it has to
  // undo.
  BreakConnect();
  DisconnectInternal();
  return result;
}

HRESULT STDMETHODCALLTYPE CBasePin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  // A connector that is a CBasePin holds its own lock during this call, so this lock is taken
  // second. Two pins sharing one lock also work, because it is re-entrant.
  CAutoLock guard(lock);
  if (connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT result = CheckConnect(connector);
  if (FAILED(result)) {
    BreakConnect();
    return result;
  }
  const CMediaType offered(*type);
  result = CheckMediaType(&offered);
  // The hook's own failure code is dropped here. The connecting side's TryMediaTypes treats
  // VFW_E_TYPE_NOT_ACCEPTED as a plain refusal and goes on to its next candidate.
  if (result != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  connected = connector;
  connected->AddRef();
  result = SetMediaType(&offered);
  if (SUCCEEDED(result)) result = CompleteConnect(connector);
  if (SUCCEEDED(result)) return S_OK;
  BreakConnect();
  DisconnectInternal();
  return result;
}

// Clears this side only; the peer keeps its half until its own Disconnect is called. Calling it on
// an unconnected pin just resets the type.
void CBasePin::DisconnectInternal() {
  if (connected != nullptr) {
    connected->Release();
    connected = nullptr;
  }
  mediaType = CMediaType();
}

HRESULT STDMETHODCALLTYPE CBasePin::Disconnect() {
  CAutoLock guard(lock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (connected == nullptr) return S_FALSE;
  // A failing BreakConnect vetoes the disconnection: the peer and the type stay in place.
  const HRESULT result = BreakConnect();
  if (FAILED(result)) return result;
  DisconnectInternal();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectedTo(IPin **pin) {
  if (pin == nullptr) return E_POINTER;
  CAutoLock guard(lock);
  *pin = connected;
  if (connected == nullptr) return VFW_E_NOT_CONNECTED;
  connected->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *type) {
  if (type == nullptr) return E_POINTER;
  CAutoLock guard(lock);
  if (connected == nullptr) {
    std::memset(type, 0, sizeof *type);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &mediaType);
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryPinInfo(PIN_INFO *info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter;
  // This reference belongs to the caller, who must release info->pFilter.
  filter->AddRef();
  info->dir = direction;
  WideCopyTruncated(info->achName, MAX_PIN_NAME, pinName);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryDirection(PIN_DIRECTION *out) {
  if (out == nullptr) return E_POINTER;
  *out = direction;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryId(LPWSTR *id) {
  if (id == nullptr) return E_POINTER;
  *id = WideToTaskMemory(pinName);
  return *id == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryAccept(const AM_MEDIA_TYPE *type) {
  if (type == nullptr) return E_POINTER;
  const CMediaType offered(*type);
  return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
}

// The enumerator is born with one reference, which passes to the caller.
HRESULT STDMETHODCALLTYPE CBasePin::EnumMediaTypes(IEnumMediaTypes **enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = new (std::nothrow) CEnumMediaTypes(this);
  return *enumerator == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryInternalConnections(IPin **, ULONG *) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                               double rate) {
  CAutoLock guard(lock);
  segmentStart = start;
  segmentStop = stop;
  segmentRate = rate;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::Notify(IBaseFilter *, Quality) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CBasePin::SetSink(IQualityControl *sink) {
  CAutoLock guard(lock);
  // Stored without taking a reference, and the destructor does not release it.
  qualitySink = sink;
  return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin *pin) {
  PIN_DIRECTION peerDirection = PINDIR_INPUT;
  const HRESULT result = pin->QueryDirection(&peerDirection);
  if (FAILED(result)) return result;
  return peerDirection == direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

// An override must call this or fill `mediaType` itself, or ConnectionMediaType will not report
// the agreed type.
HRESULT CBasePin::SetMediaType(const CMediaType *type) { return mediaType.Set(*type); }

HRESULT CBasePin::CompleteConnect(IPin *) { return S_OK; }

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::GetMediaType(int position, CMediaType *) {
  // VFW_S_NO_MORE_ITEMS is a success code, so callers must compare with S_OK instead of using
  // SUCCEEDED.
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}
