// ITavwriter: the writer's own configuration interface, answered by the sink
// object for IID_ITavwriter (api/tavwriter_guids.h).
//
// Parameter ids (TavParameterId):
//   0x500       signed 64-bit volume size boundary (by pointer)
//   0x501       unsigned 32-bit extended-access flag (by pointer)
//   0x502       get: a zero-terminated path whose file system is asked
//               about large files; set: E_UNEXPECTED
//   0x503       stream format code override, held by the sink: get through
//               the pointer (unsigned 32-bit); set by value, and only while
//               the input pin is not connected (E_FAIL otherwise); 0 derives
//               the code from the connection's media type
//   0xF03       the settings record (FileSettingsRecord)
//   0x7FFFFF00  the registry base key path of the settings
//   any other   S_OK, nothing happens
//
// Events the sink raises to the graph (IMediaEventSink::Notify); the host
// that takes one frees its second parameter with CoTaskMemFree:
//   0xC040      a write opened a new volume. Parameter 1: 1; parameter 2: a
//               block of task memory (260 bytes on Windows, 4096 on POSIX)
//               with the volume's file name, zero-terminated narrow text.
//   0xC041      a warning: a volume could not be cut as the stream's
//               structure asks, or the input was damaged. Parameter 1 the
//               kind: 1 bytes that show no units of the stream were cut by
//               size, 2 an AVI chunk's size was wrong and the walk went on
//               at the next chunk header, 3 the input cannot be followed any
//               more and is cut by size from there, 4 a volume begins at a
//               fragment that opens on a non-sync sample, 5 a volume begins
//               off a key frame (no random-access point fitted), 6 chunks
//               that reached the disk gave their room to an AVI volume's
//               index (a full disk or a file-size limit). Parameter
//               2: a block of task memory (512 bytes more than the volume
//               event's) with one line of zero-terminated narrow text that
//               names the volume and the stream offset. Of one kind, one
//               warning per volume is raised; at the end of the stream one
//               more counts those held back.
#pragma once

#include "api/tavwriter_parameters.h"
#include "api/tavwriter_guids.h"
#include "platform/com.h"

// The input pin's answer to the end of an AVI stream whose volumes could not
// be rebuilt (HRESULT_FROM_WIN32(ERROR_INVALID_DATA)); the volumes keep the
// multiplexer's own headers.
constexpr HRESULT kAviRebuildFailedAnswer = static_cast<HRESULT>(0x8007000Du);

// The event codes above.
constexpr LONG kTavwriterVolumeEvent = 0xC040;
constexpr LONG kTavwriterWarningEvent = 0xC041;

struct ITavwriter : public IUnknown {
  // Reads parameter `id` into `value`; E_POINTER for a null `value`.
  virtual HRESULT STDMETHODCALLTYPE GetParameter(DWORD id, void *value) = 0;
  // Sets parameter `id`: for 0x503 `value` is the code itself, for every
  // other id a pointer to the setting.
  virtual HRESULT STDMETHODCALLTYPE SetParameter(DWORD id, ULONG_PTR value) = 0;
  // Writes every staged byte and flushes the volumes' buffers to disk.
  virtual HRESULT STDMETHODCALLTYPE Flush() = 0;

 protected:
  ~ITavwriter() = default;
};
