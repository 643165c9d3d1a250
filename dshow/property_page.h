// CBasePropertyPage: an OLE property page over a dialog resource of the
// module. A derived page supplies what the page shows and applies:
//
//   OnConnect(object)       SetObjects gave the page one object
//   OnDisconnect()          SetObjects took it away (count 0)
//   OnActivate()            the dialog was made and is about to be shown
//   OnDeactivate()          the dialog is about to go
//   OnApplyChanges()        Apply on a dirty page
//   OnReceiveMessage(...)   every message of the dialog, WM_INITDIALOG first
//
// and calls SetDirty when the user changed something, which tells the
// frame to offer Apply. The title is string `titleId` of the module's
// string table; the dialog is resource `dialogId` (child style).
//
// The frame's calls:
//   SetObjects(1, {object})  OnConnect; (0, null) OnDisconnect; any other
//                            count E_INVALIDARG
//   Activate                 makes the dialog under `parent` (E_OUTOFMEMORY
//                            when it cannot be made), OnActivate, places
//                            and shows it; E_UNEXPECTED when no object is set
//   Deactivate               OnDeactivate, then destroys the dialog
//   Apply                    S_OK at once on a clean page; else
//                            OnApplyChanges, and the page is clean when it
//                            succeeded; E_UNEXPECTED when no object is set
//   IsPageDirty              S_OK dirty, S_FALSE clean
//   GetPageInfo              the title in task memory and the dialog's size
//   Help                     E_NOTIMPL; TranslateAccelerator S_FALSE
#pragma once

#include "platform/dialogs.h"
#include "dshow/unknown.h"

class CBasePropertyPage : public CUnknown, public IPropertyPage {
 public:
  CBasePropertyPage(const char *name, LPUNKNOWN outer, int dialogId, int titleId);
  ~CBasePropertyPage() override;

  DECLARE_IUNKNOWN
  // Answers IPropertyPage, then CUnknown's.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  // IPropertyPage
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite *site) override;
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO *info) override;
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown **objects) override;
  HRESULT STDMETHODCALLTYPE Show(UINT command) override;
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE IsPageDirty() override;
  HRESULT STDMETHODCALLTYPE Apply() override;
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR helpDirectory) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG *message) override;

  virtual HRESULT OnConnect(IUnknown * /*object*/) { return S_OK; }
  virtual HRESULT OnDisconnect() { return S_OK; }
  virtual HRESULT OnActivate() { return S_OK; }
  virtual HRESULT OnDeactivate() { return S_OK; }
  virtual HRESULT OnApplyChanges() { return S_OK; }
  // The dialog procedure's answer for `message`; 0 by default.
  virtual INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Marks the page changed and tells the frame (PROPPAGESTATUS_DIRTY).
  void SetDirty();
  bool IsDirty() const { return dirty; }
  // The page's dialog while it is active, else null.
  HWND Window() const { return window; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window = nullptr;
  IPropertyPageSite *site = nullptr;
  int dialogId;
  int titleId;
  bool dirty = false;
  bool objectSet = false;
};
