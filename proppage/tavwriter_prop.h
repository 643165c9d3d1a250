// CTavWriterProp: the writer's property page, on the tab "Settings". It shows
// where the writer's settings live in the registry, the input's stream
// format, the output file, whether the output's file system allows files over
// 4 GiB, the volume size boundary and the longest a volume lasts; the user
// changes the output file (typed in, or picked with a Save-As dialog whose
// file types follow the input's stream format) and the boundary.
//
// It talks to the sink only through ITavwriter and IFileSinkFilter, like any
// host, and keeps no copy of the settings: every refresh reads them again.
//
// Controls of dialog 106 (api/resource.h):
//   1001  registry base key path (read-only)
//   1004  the input's stream format (read-only)
//   1003  output file name
//   1000  "Change..." opens the Save-As dialog
//   1009  large-file permission text (read-only)
//   1005  volume size boundary in bytes (digits only)
//   1010  the longest a volume lasts, parameter 0x504 (read-only; a host
//         sets it per recording): "no limit", or seconds ("600 s")
//
// Apply writes extended access 1, the boundary read from 1005 (leading
// digits; none is 0) and, when 1003 is not empty, the output name; the
// sink's answers are not reported, and the refresh that follows shows what
// the sink holds (a clamped boundary, an unchanged name). Every command
// notification of 1003 and 1005 marks the page dirty. A name chosen in the
// Save-As dialog goes to the sink at once, without Apply.
#pragma once

#include "dshow/property_page.h"
#include "api/itavwriter.h"
#include "platform/dshow.h"

class CTavWriterProp : public CBasePropertyPage {
 public:
  // The texts of control 1009.
  static constexpr const char *kLargeFilesAllowed = "Over 4GB access allowed by file system";
  static constexpr const char *kLargeFilesForbidden = "Over 4GB access forbidden by file system";
  static constexpr const char *kNoDurationLimit = "no limit";

  // `result` is left alone: making the page cannot fail past its allocation.
  CTavWriterProp(LPUNKNOWN outer, HRESULT *result);
  ~CTavWriterProp() override;

  // The class factory's creation function: E_OUTOFMEMORY and null when the
  // page cannot be allocated.
  static CUnknown *CreateInstance(LPUNKNOWN outer, HRESULT *result);

  // E_POINTER for null; E_NOINTERFACE unless `object` answers both
  // ITavwriter and IFileSinkFilter (then neither is kept).
  HRESULT OnConnect(IUnknown *object) override;
  // Releases both interfaces.
  HRESULT OnDisconnect() override;
  // RefreshControls.
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  // ApplyControls, then OnActivate.
  HRESULT OnApplyChanges() override;
  // WM_COMMAND: OnCommand(low word of wParam), 0; WM_DESTROY: 1; else 0.
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Fills every control from the sink.
  virtual HRESULT RefreshControls();
  // Writes the controls to the sink; S_OK.
  virtual HRESULT ApplyControls();
  // 1003, 1005: SetDirty. 1000: the Save-As dialog. Others: nothing.
  virtual void OnCommand(int controlId);

  ITavwriter *Writer() const { return writer; }
  IFileSinkFilter *FileSink() const { return fileSink; }

 private:
  void ChooseOutputFile();

  ITavwriter *writer = nullptr;
  IFileSinkFilter *fileSink = nullptr;
};
