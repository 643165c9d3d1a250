/*
 * Implements the frame's side of an OLE property page and turns its calls into the overridable
 * On... hooks. The usual order is SetPageSite, SetObjects with one object, Activate, any number of
 * Apply calls, Deactivate and SetObjects with none; Activate and Apply refuse to run without an
 * object. The dialog's messages come in through the static DialogProc, which finds the page in the
 * window's user data and calls OnReceiveMessage. SetDirty, Apply and IsPageDirty share the dirty
 * flag.
 */
#include "dshow/property_page.h"

#include <cstring>
#include <memory>

#include "dshow/wide_text.h"
#include "util/system_queries.h"

namespace {

// The module holding the page's code: its dialogs and strings.
HINSTANCE PageModule() {
  // Looking the module up by the address of this function finds the DLL or program that contains
  // the code, not merely the program of the process. The reference count is left unchanged, so the
  // handle must not be freed.
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&PageModule), &module);
  return module;
}

// Answering FALSE leaves each message to the default dialog handling, so measuring runs none of
// the page's hooks.
INT_PTR CALLBACK MeasureProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The dialog's size in pixels; 0 × 0 when it cannot be made.
SIZE DialogSize(int dialogId) {
  SIZE size{0, 0};
  // A template is laid out in dialog units that depend on its font, so a throwaway dialog is made
  // to learn the size in pixels. It works whether or not the page is active.
  HWND probe = CreateDialogParamA(PageModule(), MAKEINTRESOURCEA(dialogId), GetDesktopWindow(),
                                  MeasureProc, 0);
  if (probe != nullptr) {
    RECT rect{};
    GetWindowRect(probe, &rect);
    size.cx = rect.right - rect.left;
    size.cy = rect.bottom - rect.top;
    DestroyWindow(probe);
  }
  return size;
}

}  // namespace

CBasePropertyPage::CBasePropertyPage(const char *name, LPUNKNOWN outer, int dialogId, int titleId)
    : CUnknown(name, outer), dialogId(dialogId), titleId(titleId) {}

CBasePropertyPage::~CBasePropertyPage() {
  // Messages sent during this call reach only the base OnReceiveMessage, because the derived part
  // of the page is already destroyed.
  if (window != nullptr) DestroyWindow(window);
  if (site != nullptr) site->Release();
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid,
                                                                         void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IPropertyPage))
    return GetInterface(static_cast<IPropertyPage *>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::SetPageSite(IPropertyPageSite *newSite) {
  // Adding the new reference first keeps the site alive when the same one is set again. Null
  // simply drops the old site.
  if (newSite != nullptr) newSite->AddRef();
  if (site != nullptr) site->Release();
  site = newSite;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL /*modal*/) {
  if (rect == nullptr) return E_POINTER;
  if (!objectSet) return E_UNEXPECTED;
  if (window != nullptr) return E_UNEXPECTED;
  // WM_INITDIALOG is delivered before this call returns, so OnReceiveMessage runs ahead of
  // OnActivate and already finds Window() set.
  HWND made = CreateDialogParamA(PageModule(), MAKEINTRESOURCEA(dialogId), parent, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
  if (made == nullptr) return E_OUTOFMEMORY;
  window = made;
  OnActivate();
  Move(rect);
  Show(SW_SHOWNORMAL);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Deactivate() {
  if (window == nullptr) return E_UNEXPECTED;
  // The hook comes first, while the controls still exist and can be read.
  OnDeactivate();
  HWND going = window;
  DestroyWindow(going);
  // Cleared only after the destruction, so Window() still answers while the closing messages
  // arrive; a later Activate needs it null.
  window = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::GetPageInfo(PROPPAGEINFO *info) {
  if (info == nullptr) return E_POINTER;
  char title[256];
  int length = LoadStringA(PageModule(), static_cast<UINT>(titleId), title, sizeof title);
  // A missing string yields an empty title instead of an error.
  if (length <= 0) title[0] = '\0';
  std::unique_ptr<WCHAR[]> wide(NarrowToWide(title));
  LPOLESTR text = WideToTaskMemory(wide.get());
  // Checked before the first write, so a failed call leaves the structure untouched.
  if (text == nullptr) return E_OUTOFMEMORY;
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = text;
  info->size = DialogSize(dialogId);
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::SetObjects(ULONG count, IUnknown **objects) {
  if (count == 1) {
    if (objects == nullptr || objects[0] == nullptr) return E_POINTER;
    // A second object replaces the first.
    if (objectSet) OnDisconnect();
    objectSet = true;
    // A failed OnConnect is followed by OnDisconnect, so a derived page's OnDisconnect must cope
    // with a connection that was only partly made.
    HRESULT hr = OnConnect(objects[0]);
    if (FAILED(hr)) {
      objectSet = false;
      OnDisconnect();
    }
    return hr;
  }
  if (count == 0) {
    // Without an object the hook is skipped, so clearing the page twice calls OnDisconnect once.
    if (objectSet) OnDisconnect();
    objectSet = false;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Show(UINT command) {
  if (window == nullptr) return E_UNEXPECTED;
  ShowWindow(window, static_cast<int>(command));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Move(LPCRECT rect) {
  if (rect == nullptr) return E_POINTER;
  if (window == nullptr) return E_UNEXPECTED;
  // MoveWindow takes a width and height, not corners: a rectangle from (10, 20) to (210, 120) puts
  // a 200 by 100 window at (10, 20).
  MoveWindow(window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
             TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::IsPageDirty() { return dirty ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Apply() {
  if (!objectSet) return E_UNEXPECTED;
  if (!dirty) return S_OK;
  HRESULT hr = OnApplyChanges();
  // After a failure the page stays dirty, so the next Apply tries again.
  if (SUCCEEDED(hr)) dirty = false;
  return hr;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Help(LPCOLESTR /*helpDirectory*/) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::TranslateAccelerator(MSG * /*message*/) {
  return S_FALSE;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/,
                                            LPARAM /*lParam*/) {
  return 0;
}

void CBasePropertyPage::SetDirty() {
  dirty = true;
  // Without a site the change is only recorded, and IsPageDirty still reports it.
  if (site != nullptr) site->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  CBasePropertyPage *page;
  if (message == WM_INITDIALOG) {
    // The page learns its window before it sees the first message, so that
    // it can fill the controls from there.
    page = reinterpret_cast<CBasePropertyPage *>(lParam);
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    if (page == nullptr) return TRUE;
    page->window = window;
  } else {
    page = reinterpret_cast<CBasePropertyPage *>(GetWindowLongPtrA(window, DWLP_USER));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG has stored the page; FALSE
    // gives them the default handling.
    if (page == nullptr) return FALSE;
  }
  return page->OnReceiveMessage(window, message, wParam, lParam);
}
