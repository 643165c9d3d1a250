// The window system as a property page needs it, on POSIX: there is none,
// so this is a small dialog layer of ours with the Windows names, so that a
// page's logic runs and can be driven there:
//
//   - A dialog is made from a template registered under its resource id
//     (RegisterDialogTemplate). It keeps one text per control and passes
//     messages to its dialog procedure as Windows does: WM_INITDIALOG when it
//     is made, WM_COMMAND for control notifications, WM_DESTROY when it goes.
//   - SetDlgItemTextA on an edit control notifies the dialog with EN_CHANGE,
//     as a Windows edit control does for a text set from outside.
//   - TypeDlgItemTextA is what a user's typing does: refused (FALSE) on a
//     read-only edit, and digits only where the edit takes digits only.
//   - ClickDlgButton sends the button's BN_CLICKED.
//   - GetSaveFileNameA asks the chooser installed with SetSaveFileChooser
//     (none: the user cancels). The host program or a test installs one.
//   - The string table is filled with RegisterStringResource.
#pragma once

#include "platform/com.h"
#include "platform/dialog_resources.h"

class CDialogWindow;
typedef CDialogWindow *HWND;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef INT_PTR (*DLGPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define CALLBACK

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT *LPRECT;
typedef const RECT *LPCRECT;

struct SIZE {
  LONG cx;
  LONG cy;
};

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG *LPMSG;

typedef DWORD LCID;

#define WM_DESTROY 0x0002u
#define WM_SETTEXT 0x000Cu
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u

#define EN_SETFOCUS 0x0100u
#define EN_KILLFOCUS 0x0200u
#define EN_CHANGE 0x0300u
#define BN_CLICKED 0u

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

#define LOWORD(value) (static_cast<WORD>(static_cast<DWORD_PTR>(value) & 0xFFFFu))
#define HIWORD(value) (static_cast<WORD>((static_cast<DWORD_PTR>(value) >> 16) & 0xFFFFu))
#define MAKEWPARAM(low, high) \
  (static_cast<WPARAM>((static_cast<DWORD>(low) & 0xFFFFu) | (static_cast<DWORD>(high) << 16)))
#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id))))

// Makes a dialog from the template named MAKEINTRESOURCEA(id) and sends it
// WM_INITDIALOG with `param`. Null when there is no such template.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param);
// Sends WM_DESTROY and frees the dialog.
BOOL DestroyWindow(HWND window);
// Passes a message to the dialog's procedure; its answer.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ShowWindow(HWND window, int command);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL IsWindowVisible(HWND window);
// There is no desktop: null, which CreateDialogParamA takes as a parent.
HWND GetDesktopWindow();
// The dialog's place: at first (0, 0) and its template's size in pixels
// (dialog units of an 8-point font: a quarter of a 6-pixel average character
// across, an eighth of a 13-pixel line down), then where MoveWindow put it.
BOOL GetWindowRect(HWND window, LPRECT rect);
// The template the dialog was made from.
const DialogTemplate *DialogTemplateOf(HWND window);

#define GWLP_USERDATA (-21)
#define DWLP_USER 16
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);

// FALSE for a control id the dialog does not have.
BOOL SetDlgItemTextA(HWND window, int id, LPCSTR text);
// Copies at most `capacity` - 1 characters and the terminator; the number
// copied (0 for an unknown id).
UINT GetDlgItemTextA(HWND window, int id, LPSTR text, int capacity);
BOOL TypeDlgItemTextA(HWND window, int id, LPCSTR text);
BOOL ClickDlgButton(HWND window, int id);

// The string's length copied (at most capacity - 1); 0 when there is none.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR text, int capacity);

// The common Save-As dialog's record, laid out as Windows x64 lays it out
// (152 bytes).
typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void *pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
typedef OPENFILENAMEA *LPOPENFILENAMEA;

#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u

// Answers what the user did: TRUE with the chosen name in lpstrFile, or
// FALSE for Cancel.
typedef BOOL (*SaveFileChooser)(LPOPENFILENAMEA dialog);
// Installs `chooser` (null: every dialog is cancelled); the previous one.
SaveFileChooser SetSaveFileChooser(SaveFileChooser chooser);
BOOL GetSaveFileNameA(LPOPENFILENAMEA dialog);

// The OLE property-page interfaces, in their documented method order.
struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;
  SIZE size;
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};

#define PROPPAGESTATUS_DIRTY 0x1u
#define PROPPAGESTATUS_VALIDATE 0x2u
#define PROPPAGESTATUS_CLEAN 0x4u

struct IPropertyPageSite : public IUnknown {
  STDMETHOD(OnStatusChange)(DWORD flags) PURE;
  STDMETHOD(GetLocaleID)(LCID *locale) PURE;
  STDMETHOD(GetPageContainer)(IUnknown **container) PURE;
  STDMETHOD(TranslateAccelerator)(MSG *message) PURE;

 protected:
  ~IPropertyPageSite() = default;
};

struct IPropertyPage : public IUnknown {
  STDMETHOD(SetPageSite)(IPropertyPageSite *site) PURE;
  STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) PURE;
  STDMETHOD(Deactivate)() PURE;
  STDMETHOD(GetPageInfo)(PROPPAGEINFO *info) PURE;
  STDMETHOD(SetObjects)(ULONG count, IUnknown **objects) PURE;
  STDMETHOD(Show)(UINT command) PURE;
  STDMETHOD(Move)(LPCRECT rect) PURE;
  STDMETHOD(IsPageDirty)() PURE;
  STDMETHOD(Apply)() PURE;
  STDMETHOD(Help)(LPCOLESTR helpDirectory) PURE;
  STDMETHOD(TranslateAccelerator)(MSG *message) PURE;

 protected:
  ~IPropertyPage() = default;
};

extern const IID IID_IPropertyPage;
extern const IID IID_IPropertyPageSite;
