// What a host controls and hears on POSIX: seeking, the dual position
// interface, the event sink, the event codes and the time formats.
#pragma once

#include "platform/posix/com_base.h"
#include "platform/posix/com_dispatch.h"
#include "platform/posix/dshow_types.h"

// Seeking capabilities.
enum AM_SEEKING_SEEKING_CAPABILITIES {
  // Each capability is a bit of its own, so a set of them travels in one DWORD and is tested with
  // a bitwise and.
  AM_SEEKING_CanSeekAbsolute = 0x1,
  AM_SEEKING_CanSeekForwards = 0x2,
  AM_SEEKING_CanSeekBackwards = 0x4,
  AM_SEEKING_CanGetCurrentPos = 0x8,
  AM_SEEKING_CanGetStopPos = 0x10,
  AM_SEEKING_CanGetDuration = 0x20,
  AM_SEEKING_CanPlayBackwards = 0x40,
  AM_SEEKING_CanDoSegments = 0x80,
  AM_SEEKING_Source = 0x100,
};

// Positioning flags of SetPositions.
enum AM_SEEKING_SEEKING_FLAGS {
  // The low two bits hold one value from 0 to 3, not two flags, since incremental is 0x3. Mask
  // with AM_SEEKING_PositioningBitsMask and compare: 0x5 masked gives 0x1, an absolute position,
  // and the remaining 0x4 asks for a key frame.
  AM_SEEKING_NoPositioning = 0x0,
  AM_SEEKING_AbsolutePositioning = 0x1,
  AM_SEEKING_RelativePositioning = 0x2,
  AM_SEEKING_IncrementalPositioning = 0x3,
  AM_SEEKING_PositioningBitsMask = 0x3,
  AM_SEEKING_SeekToKeyFrame = 0x4,
  AM_SEEKING_ReturnTime = 0x8,
  AM_SEEKING_Segment = 0x10,
  AM_SEEKING_NoFlush = 0x20,
};

// Positions here are whole numbers in the time format currently set, so the same number means
// something else after SetTimeFormat.
struct IMediaSeeking : public IUnknown {
  STDMETHOD(GetCapabilities)(DWORD *capabilities) PURE;
  // The DWORD goes both ways: the caller passes the capabilities it wants and gets back those that
  // are present.
  STDMETHOD(CheckCapabilities)(DWORD *capabilities) PURE;
  STDMETHOD(IsFormatSupported)(const GUID *format) PURE;
  STDMETHOD(QueryPreferredFormat)(GUID *format) PURE;
  STDMETHOD(GetTimeFormat)(GUID *format) PURE;
  STDMETHOD(IsUsingTimeFormat)(const GUID *format) PURE;
  STDMETHOD(SetTimeFormat)(const GUID *format) PURE;
  STDMETHOD(GetDuration)(LONGLONG *duration) PURE;
  STDMETHOD(GetStopPosition)(LONGLONG *stop) PURE;
  STDMETHOD(GetCurrentPosition)(LONGLONG *current) PURE;
  // A null format pointer stands for the current time format.
  STDMETHOD(ConvertTimeFormat)(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                               const GUID *sourceFormat) PURE;
  // Each position has flags of its own, so one call can move the current position and leave the
  // stop position with AM_SEEKING_NoPositioning. With AM_SEEKING_ReturnTime the values are written
  // back as reference times, so the arguments must be writable.
  STDMETHOD(SetPositions)(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                          DWORD stopFlags) PURE;
  STDMETHOD(GetPositions)(LONGLONG *current, LONGLONG *stop) PURE;
  STDMETHOD(GetAvailable)(LONGLONG *earliest, LONGLONG *latest) PURE;
  STDMETHOD(SetRate)(double rate) PURE;
  STDMETHOD(GetRate)(double *rate) PURE;
  STDMETHOD(GetPreroll)(LONGLONG *preroll) PURE;

 protected:
  ~IMediaSeeking() = default;
};

struct IMediaPosition : public IDispatch {
  STDMETHOD(get_Duration)(REFTIME *length) PURE;
  STDMETHOD(put_CurrentPosition)(REFTIME time) PURE;
  STDMETHOD(get_CurrentPosition)(REFTIME *time) PURE;
  STDMETHOD(get_StopTime)(REFTIME *time) PURE;
  STDMETHOD(put_StopTime)(REFTIME time) PURE;
  STDMETHOD(get_PrerollTime)(REFTIME *time) PURE;
  STDMETHOD(put_PrerollTime)(REFTIME time) PURE;
  STDMETHOD(put_Rate)(double rate) PURE;
  STDMETHOD(get_Rate)(double *rate) PURE;
  STDMETHOD(CanSeekForward)(LONG *canSeek) PURE;
  STDMETHOD(CanSeekBackward)(LONG *canSeek) PURE;

 protected:
  ~IMediaPosition() = default;
};

struct IMediaEventSink : public IUnknown {
  // The meaning of both parameters depends on the event code. They are pointer-sized, so an event
  // can carry an address as well as a number.
  STDMETHOD(Notify)(LONG eventCode, LONG_PTR param1, LONG_PTR param2) PURE;

 protected:
  ~IMediaEventSink() = default;
};

// Event codes.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_SHUTTING_DOWN 0x0C
// Codes from here upwards are left to applications; the system's own lie below.
#define EC_USER 0x8000

extern const IID IID_IMediaSeeking;
extern const IID IID_IMediaPosition;
extern const IID IID_IMediaEventSink;

// Time formats.
#define TIME_FORMAT_NONE GUID_NULL
// Only declared here: a program that uses one of these ids must link exactly one definition of it.
extern const GUID TIME_FORMAT_FRAME;
extern const GUID TIME_FORMAT_BYTE;
extern const GUID TIME_FORMAT_SAMPLE;
extern const GUID TIME_FORMAT_FIELD;
extern const GUID TIME_FORMAT_MEDIA_TIME;

// Any major type or subtype in a pin's registration; no format block.
#define MEDIATYPE_NULL GUID_NULL
// An alias of the same GUID as MEDIATYPE_NULL and TIME_FORMAT_NONE, so comparing values cannot
// tell the three apart; only the field that holds one gives it its meaning.
#define MEDIASUBTYPE_NULL GUID_NULL
extern const GUID FORMAT_None;
