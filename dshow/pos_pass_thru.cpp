/*
 * Forwards seeking calls from one input pin to whatever is connected upstream, and gives a
 * renderer fixed answers when nothing there can seek. The IMediaSeeking methods share one pattern:
 * look the peer up through GetPeerSeeking, hand the call over on success, and otherwise choose
 * between the renderer's own answer and the lookup error. The peer is looked up afresh for each
 * such call, so a reconnected pin needs no notice here. IMediaPosition is layered on the same
 * object's IMediaSeeking methods, with times converted between seconds and the current time format
 * on the way.
 */
#include "dshow/pos_pass_thru.h"

#include <new>

namespace {
// Media time counts in units of 100 nanoseconds, so 2.5 seconds is 25,000,000 units.
constexpr double kUnitsPerSecond = 10000000.0;

// Releases the peer's IMediaSeeking at the end of a forwarded call.
class CSeekingRef {
 public:
  CSeekingRef() = default;
  // Runs after the forwarding method has evaluated its return expression, so the peer stays
  // referenced for the whole forwarded call. After a failed lookup the pointer is null and nothing
  // is released.
  ~CSeekingRef() {
    if (seeking != nullptr) seeking->Release();
  }
  // A copy would release the same reference a second time, so copying is ruled out.
  CSeekingRef(const CSeekingRef &) = delete;
  CSeekingRef &operator=(const CSeekingRef &) = delete;
  // Meant to be filled once per object: a second fill would overwrite the first pointer without
  // releasing it.
  IMediaSeeking **Out() { return &seeking; }
  // Usable only after GetPeerSeeking succeeded; until then the pointer is null.
  IMediaSeeking *operator->() const { return seeking; }

 private:
  IMediaSeeking *seeking = nullptr;
};

// A null format means the current one, which for a renderer without a seeking peer can only be
// media time.
bool IsMediaTime(const GUID *format) {
  return format == nullptr || IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME);
}
}  // namespace

CPosPassThru::CPosPassThru(const char *name, LPUNKNOWN outer, bool renderer, IPin *pin)
    : CUnknown(name, outer), renderer(renderer), pin(pin) {}

HRESULT STDMETHODCALLTYPE CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSeeking))
    return GetInterface(static_cast<IMediaSeeking *>(this), object);
  // IMediaPosition derives from IDispatch, so the same pointer serves both identifiers.
  if (IsEqualGUID(riid, IID_IMediaPosition) || IsEqualGUID(riid, IID_IDispatch))
    return GetInterface(static_cast<IMediaPosition *>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// A missing pin, a failed ConnectedTo and a null peer all give VFW_E_NOT_CONNECTED, while any
// failure to get the interface becomes E_NOTIMPL, whatever the peer answered. On success the
// caller owns one reference.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking **seeking) {
  *seeking = nullptr;
  IPin *peer = nullptr;
  if (pin == nullptr || FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return VFW_E_NOT_CONNECTED;
  const HRESULT result = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(seeking));
  // ConnectedTo returned the peer with a reference. The interface queried from it carries its own,
  // so this one goes whether or not the query succeeded.
  peer->Release();
  return FAILED(result) ? E_NOTIMPL : S_OK;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetCapabilities(DWORD *capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->GetCapabilities(capabilities);
  // Without a renderer the lookup error goes out and the caller's value stays untouched; the same
  // test guards the fixed answers in the methods below.
  if (!renderer) return result;
  *capabilities = 0;
  return S_OK;
}

// The mask is both input and output: the caller passes the capabilities it wants and gets back
// those available. For a renderer without a seeking peer, asking for AM_SEEKING_CanSeekForwards
// gives a mask of 0 and E_FAIL, while asking for nothing gives S_OK.
HRESULT STDMETHODCALLTYPE CPosPassThru::CheckCapabilities(DWORD *capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->CheckCapabilities(capabilities);
  if (!renderer) return result;
  // Must be read before the mask is cleared, or the request would be lost.
  const bool askedAny = *capabilities != 0;
  *capabilities = 0;
  return askedAny ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::IsFormatSupported(const GUID *format) {
  if (format == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->IsFormatSupported(format);
  if (!renderer) return result;
  return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::QueryPreferredFormat(GUID *format) {
  if (format == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->QueryPreferredFormat(format);
  if (!renderer) return result;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetTimeFormat(GUID *format) {
  if (format == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->GetTimeFormat(format);
  if (!renderer) return result;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::IsUsingTimeFormat(const GUID *format) {
  if (format == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->IsUsingTimeFormat(format);
  if (!renderer) return result;
  // S_FALSE is a success code, so callers have to compare with S_OK rather than use SUCCEEDED, as
  // GetSeconds and FromSeconds do.
  return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::SetTimeFormat(const GUID *format) {
  if (format == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->SetTimeFormat(format);
  if (!renderer) return result;
  // Choosing the format already in use succeeds without storing anything; there is no format state
  // to keep.
  return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetDuration(LONGLONG *duration) {
  if (duration == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->GetDuration(duration);
  // E_NOTIMPL replaces the lookup error here, so a renderer whose pin is unconnected does not
  // report VFW_E_NOT_CONNECTED.
  return renderer ? E_NOTIMPL : result;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetStopPosition(LONGLONG *stop) {
  if (stop == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->GetStopPosition(stop);
  return renderer ? E_NOTIMPL : result;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetCurrentPosition(LONGLONG *current) {
  if (current == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->GetCurrentPosition(current);
  return renderer ? E_NOTIMPL : result;
}

// Either format may be null for the current one. GetSeconds and FromSeconds rely on this to
// convert without knowing which format the peer uses.
HRESULT STDMETHODCALLTYPE CPosPassThru::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat,
                                                          LONGLONG source, const GUID *sourceFormat) {
  if (target == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
  if (!renderer) return result;
  // Media time is the only format here, so only the identity converts.
  if (!IsMediaTime(targetFormat) || !IsMediaTime(sourceFormat)) return E_NOTIMPL;
  *target = source;
  return S_OK;
}

// The pointers are passed on unchecked because null is legitimate for a side flagged
// AM_SEEKING_NoPositioning; put_CurrentPosition and put_StopTime each pass one.
HRESULT STDMETHODCALLTYPE CPosPassThru::SetPositions(LONGLONG *current, DWORD currentFlags,
                                                     LONGLONG *stop, DWORD stopFlags) {
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->SetPositions(current, currentFlags, stop, stopFlags);
  return renderer ? E_NOTIMPL : result;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetPositions(LONGLONG *current, LONGLONG *stop) {
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->GetPositions(current, stop);
  return renderer ? E_NOTIMPL : result;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetAvailable(LONGLONG *earliest, LONGLONG *latest) {
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->GetAvailable(earliest, latest);
  return renderer ? E_NOTIMPL : result;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::SetRate(double rate) {
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->SetRate(rate);
  if (!renderer) return result;
  // Only normal speed can be granted, and the comparison is exact: 1.0 succeeds, 0.5 gives
  // E_NOTIMPL.
  return rate == 1.0 ? S_OK : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetRate(double *rate) {
  if (rate == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->GetRate(rate);
  if (!renderer) return result;
  *rate = 1.0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetPreroll(LONGLONG *preroll) {
  if (preroll == nullptr) return E_POINTER;
  CSeekingRef peer;
  const HRESULT result = GetPeerSeeking(peer.Out());
  if (SUCCEEDED(result)) return peer->GetPreroll(preroll);
  if (!renderer) return result;
  *preroll = 0;
  return S_OK;
}

// A count of zero tells automation clients not to ask for type information, in step with
// GetTypeInfo's refusal.
HRESULT STDMETHODCALLTYPE CPosPassThru::GetTypeInfoCount(UINT *count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo **info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *,
                                               EXCEPINFO *, UINT *) {
  return E_NOTIMPL;
}

// Runs the query, brings the value to media time if needed and divides it into seconds: 25,000,000
// becomes 2.5. On any failure the error is passed on and the output is left unwritten.
HRESULT CPosPassThru::GetSeconds(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*query)(LONGLONG *),
                                 REFTIME *out) {
  if (out == nullptr) return E_POINTER;
  // The member pointer names a virtual method of IMediaSeeking, so calling it through this base
  // reaches the override in this class, with its forwarding and renderer answers.
  IMediaSeeking *self = this;
  LONGLONG value = 0;
  HRESULT result = (self->*query)(&value);
  if (FAILED(result)) return result;
  // Both S_FALSE and an error lead to the conversion; if the peer has gone in the meantime,
  // ConvertTimeFormat reports that.
  if (IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) != S_OK) {
    LONGLONG converted = 0;
    // The null source format says that the value is in the current format.
    result = ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, value, nullptr);
    if (FAILED(result)) return result;
    value = converted;
  }
  *out = static_cast<REFTIME>(value) / kUnitsPerSecond;
  return S_OK;
}

// The inverse of GetSeconds, used by the setters before they call SetPositions. With media time in
// use, 1.5 seconds gives 15,000,000; otherwise the peer converts that number to its current
// format.
HRESULT CPosPassThru::FromSeconds(REFTIME seconds, LONGLONG *value) {
  // The cast drops any fraction of a unit, rounding toward zero.
  const auto mediaTime = static_cast<LONGLONG>(seconds * kUnitsPerSecond);
  if (IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) == S_OK) {
    *value = mediaTime;
    return S_OK;
  }
  return ConvertTimeFormat(value, nullptr, mediaTime, &TIME_FORMAT_MEDIA_TIME);
}

HRESULT STDMETHODCALLTYPE CPosPassThru::get_Duration(REFTIME *length) {
  return GetSeconds(&IMediaSeeking::GetDuration, length);
}

HRESULT STDMETHODCALLTYPE CPosPassThru::put_CurrentPosition(REFTIME time) {
  LONGLONG value = 0;
  const HRESULT result = FromSeconds(time, &value);
  if (FAILED(result)) return result;
  // The stop side is null with AM_SEEKING_NoPositioning, so a seek leaves the stop time as it was.
  return SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT STDMETHODCALLTYPE CPosPassThru::get_CurrentPosition(REFTIME *time) {
  return GetSeconds(&IMediaSeeking::GetCurrentPosition, time);
}

HRESULT STDMETHODCALLTYPE CPosPassThru::get_StopTime(REFTIME *time) {
  return GetSeconds(&IMediaSeeking::GetStopPosition, time);
}

HRESULT STDMETHODCALLTYPE CPosPassThru::put_StopTime(REFTIME time) {
  LONGLONG value = 0;
  const HRESULT result = FromSeconds(time, &value);
  if (FAILED(result)) return result;
  // Mirror image of put_CurrentPosition: only the stop position moves.
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &value, AM_SEEKING_AbsolutePositioning);
}

HRESULT STDMETHODCALLTYPE CPosPassThru::get_PrerollTime(REFTIME *time) {
  return GetSeconds(&IMediaSeeking::GetPreroll, time);
}

HRESULT STDMETHODCALLTYPE CPosPassThru::put_PrerollTime(REFTIME) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CPosPassThru::put_Rate(double rate) { return SetRate(rate); }

HRESULT STDMETHODCALLTYPE CPosPassThru::get_Rate(double *rate) { return GetRate(rate); }

// Derived from the capability bits, so a renderer without a seeking peer answers OAFALSE with
// S_OK. A failed lookup leaves the output unwritten.
HRESULT STDMETHODCALLTYPE CPosPassThru::CanSeekForward(LONG *canSeek) {
  if (canSeek == nullptr) return E_POINTER;
  DWORD capabilities = 0;
  const HRESULT result = GetCapabilities(&capabilities);
  if (FAILED(result)) return result;
  *canSeek = (capabilities & AM_SEEKING_CanSeekForwards) != 0 ? OATRUE : OAFALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::CanSeekBackward(LONG *canSeek) {
  if (canSeek == nullptr) return E_POINTER;
  DWORD capabilities = 0;
  const HRESULT result = GetCapabilities(&capabilities);
  if (FAILED(result)) return result;
  *canSeek = (capabilities & AM_SEEKING_CanSeekBackwards) != 0 ? OATRUE : OAFALSE;
  return S_OK;
}

// The output is cleared before the allocation, so a caller sees null when memory runs out.
HRESULT CreatePosPassThru(LPUNKNOWN outer, BOOL renderer, IPin *pin, IUnknown **passThru) {
  if (passThru == nullptr) return E_POINTER;
  *passThru = nullptr;
  auto *object = new (std::nothrow) CPosPassThru(nullptr, outer, renderer != FALSE, pin);
  if (object == nullptr) return E_OUTOFMEMORY;
  // This reference belongs to the caller. It is taken on the nondelegating side because the
  // delegating AddRef would go to the outer object when there is one.
  object->NonDelegatingAddRef();
  *passThru = object->GetNonDelegatingUnknown();
  return S_OK;
}
