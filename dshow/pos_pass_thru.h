// The position pass-through: IMediaSeeking and IMediaPosition for a filter
// whose position is that of the stream upstream of one of its input pins.
//
// Each call goes to the IMediaSeeking of the pin's peer. IMediaPosition
// answers in seconds through the same path (converting from the peer's time
// format when that is not media time); it has no type information and no
// late binding (IDispatch answers E_NOTIMPL).
//
// Without a peer that seeks (the pin unconnected, or the peer without
// IMediaSeeking) a renderer's pass-through still answers for a stream that
// cannot seek: no capabilities, media time as its only time format, rate
// 1.0, no preroll, and E_NOTIMPL for positions, durations and seeks. A
// pass-through that is not a renderer's answers VFW_E_NOT_CONNECTED or
// E_NOTIMPL instead.
//
// The pass-through holds the pin without a reference: the pin's references
// go to the filter that owns the pass-through.
#pragma once

#include "dshow/unknown.h"
#include "platform/dshow.h"

// The booleans of the dual interfaces (IMediaPosition's CanSeek...).
#ifndef OATRUE
#define OATRUE (-1)
#define OAFALSE (0)
#endif

class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
 public:
  CPosPassThru(const char *name, LPUNKNOWN outer, bool renderer, IPin *pin);

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  // IMediaSeeking
  HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD *capabilities) override;
  HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD *capabilities) override;
  HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID *format) override;
  HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID *format) override;
  HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID *format) override;
  HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID *format) override;
  HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID *format) override;
  HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG *duration) override;
  HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG *stop) override;
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG *current) override;
  HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat,
                                              LONGLONG source, const GUID *sourceFormat) override;
  HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                         DWORD stopFlags) override;
  HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG *current, LONGLONG *stop) override;
  HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG *earliest, LONGLONG *latest) override;
  HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
  HRESULT STDMETHODCALLTYPE GetRate(double *rate) override;
  HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG *preroll) override;

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo **info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID locale,
                                          DISPID *ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags,
                                   DISPPARAMS *params, VARIANT *result, EXCEPINFO *exception,
                                   UINT *argumentError) override;

  // IMediaPosition
  HRESULT STDMETHODCALLTYPE get_Duration(REFTIME *length) override;
  HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME time) override;
  HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME *time) override;
  HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME *time) override;
  HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME time) override;
  HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME *time) override;
  HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME time) override;
  HRESULT STDMETHODCALLTYPE put_Rate(double rate) override;
  HRESULT STDMETHODCALLTYPE get_Rate(double *rate) override;
  HRESULT STDMETHODCALLTYPE CanSeekForward(LONG *canSeek) override;
  HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG *canSeek) override;

  bool IsRenderer() const { return renderer; }

 private:
  // The peer's IMediaSeeking with a reference, or the reason there is none.
  HRESULT GetPeerSeeking(IMediaSeeking **seeking);
  // A position query in seconds through `query` of IMediaSeeking.
  HRESULT GetSeconds(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*query)(LONGLONG *), REFTIME *out);
  // Seconds in media time to the seeking side's current format.
  HRESULT FromSeconds(REFTIME seconds, LONGLONG *value);

  bool renderer;
  IPin *pin;
};

// Makes a pass-through for `pin`, aggregated into `outer` when it is not
// null, and hands out its nondelegating IUnknown in `passThru`.
HRESULT CreatePosPassThru(LPUNKNOWN outer, BOOL renderer, IPin *pin, IUnknown **passThru);
