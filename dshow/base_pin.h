// CBasePin: one pin of a CBaseFilter. It keeps the connection (the peer pin
// with a reference, and the media type agreed on), its direction, its name
// and the current segment, and implements IPin and IQualityControl.
//
// A pin has no lifetime of its own: its AddRef and Release count on the
// filter, which owns it.
//
// Connection. An output pin's Connect(receiver, type) agrees a media type:
// a type whose major type is given is tried alone; otherwise (null, or a
// pattern whose null parts match anything) the receiver's types are tried,
// then this pin's own (GetMediaType). For each candidate: CheckConnect,
// CheckMediaType, SetMediaType, then the receiver's ReceiveConnection, then
// CompleteConnect; any failure undoes the attempt with BreakConnect. An
// input pin's ReceiveConnection runs CheckConnect, CheckMediaType (S_OK
// needed), SetMediaType and CompleteConnect. Both need a stopped filter and
// an unconnected pin.
#pragma once

#include "dshow/crit_sec.h"
#include "dshow/media_type.h"
#include "dshow/unknown.h"
#include "platform/dshow.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  // `result` is the constructor's answer; it is set only on failure.
  CBasePin(const char *objectName, CBaseFilter *filter, CCritSec *lock, HRESULT *result,
           LPCWSTR pinName, PIN_DIRECTION direction);
  ~CBasePin() override;

  DECLARE_IUNKNOWN

  // Answers IPin and IQualityControl, then CUnknown's.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;
  // References count on the filter.
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin *receivePin, const AM_MEDIA_TYPE *mediaType) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *connector,
                                              const AM_MEDIA_TYPE *mediaType) override;
  // S_FALSE when not connected; VFW_E_NOT_STOPPED while the filter runs.
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *mediaType) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override;
  // The pin's name in task memory.
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR *id) override;
  // S_OK when CheckMediaType accepts the type, else S_FALSE.
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *mediaType) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **enumerator) override;
  // E_NOTIMPL: every input connects to every output.
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **pins, ULONG *count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override = 0;
  HRESULT STDMETHODCALLTYPE EndFlush() override = 0;
  // Records the segment; S_OK.
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;

  // IQualityControl: quality messages are not passed on (E_NOTIMPL); the
  // sink is recorded.
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter *self, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl *sink) override;

  // Connection hooks.
  // VFW_E_INVALID_DIRECTION when the peer has this pin's direction.
  virtual HRESULT CheckConnect(IPin *pin);
  virtual HRESULT CheckMediaType(const CMediaType *mediaType) = 0;
  // Stores the connection's media type.
  virtual HRESULT SetMediaType(const CMediaType *mediaType);
  virtual HRESULT CompleteConnect(IPin *receivePin);
  virtual HRESULT BreakConnect();
  // The pin's preferred types from position 0 on: S_OK with a type,
  // VFW_S_NO_MORE_ITEMS past the last; the base pin has none.
  virtual HRESULT GetMediaType(int position, CMediaType *mediaType);
  // A change of the preferred types; enumerators fall out of sync.
  void IncrementTypeVersion() { ++typeVersion; }
  LONG GetMediaTypeVersion() const { return typeVersion; }

  // State hooks, called by the filter for a connected pin.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  bool IsConnected() const { return connected != nullptr; }
  // The peer, without a reference; null when unconnected.
  IPin *GetConnected() const { return connected; }
  const CMediaType &CurrentMediaType() const { return mediaType; }
  bool IsStopped() const;
  LPCWSTR PinName() const { return pinName; }
  PIN_DIRECTION Direction() const { return direction; }
  CBaseFilter *Filter() const { return filter; }
  REFERENCE_TIME CurrentStartTime() const { return segmentStart; }
  REFERENCE_TIME CurrentStopTime() const { return segmentStop; }
  double CurrentRate() const { return segmentRate; }

 protected:
  CBaseFilter *filter;
  CCritSec *lock;
  IPin *connected = nullptr;
  CMediaType mediaType;
  IQualityControl *qualitySink = nullptr;

 private:
  HRESULT AgreeMediaType(IPin *receivePin, const CMediaType *pattern);
  HRESULT TryMediaTypes(IPin *receivePin, const CMediaType *pattern, IEnumMediaTypes *types);
  HRESULT AttemptConnection(IPin *receivePin, const CMediaType *type);
  void DisconnectInternal();

  WCHAR *pinName;
  PIN_DIRECTION direction;
  LONG typeVersion = 1;
  REFERENCE_TIME segmentStart = 0;
  REFERENCE_TIME segmentStop = 0x7FFFFFFFFFFFFFFFLL;
  double segmentRate = 1.0;
};
