/*
 * Runs dialog logic without a window system: templates and strings are registered in tables, and
 * CreateDialogParamA turns a registered template into a CDialogWindow that the other window calls
 * work on. Messages are plain nested calls into the dialog procedure, finished before the sending
 * call returns. tableLock guards the two tables and the chooser, but not the windows, so the
 * callers of one window must not overlap. A template has to be registered before a dialog is made
 * from it.
 */
#include "platform/posix/dialogs.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// {B196B28D-BAB4-101A-B69C-00AA00341D07}
const IID IID_IPropertyPage = {
    0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {B196B290-BAB4-101A-B69C-00AA00341D07}
const IID IID_IPropertyPageSite = {
    0xB196B290, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// Holds the state behind an HWND. It points into the template instead of copying it, so the
// template and its control array must outlive the window.
class CDialogWindow {
 public:
  struct Control {
    const DialogControlTemplate *source;
    std::string text;
  };

  // Multiplying before dividing keeps the fraction until the end: a 200 by 100 template becomes
  // 300 by 162 pixels.
  CDialogWindow(const DialogTemplate *dialog, DLGPROC procedure)
      : dialog(dialog), procedure(procedure),
        place{0, 0, dialog->width * 6 / 4, dialog->height * 13 / 8} {
    for (int i = 0; i < dialog->controlCount; ++i) {
      const DialogControlTemplate &control = dialog->controls[i];
      controls.push_back({&control, control.text != nullptr ? control.text : ""});
    }
  }

  // The first control wins when ids repeat, and a negative id finds nothing. The pointer stays
  // good for the window's life, because the list does not grow after construction.
  Control *Find(int id) {
    if (id < 0) return nullptr;
    for (Control &control : controls) {
      if (control.source->id == id) return &control;
    }
    return nullptr;
  }

  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure != nullptr ? procedure(this, message, wParam, lParam) : 0;
  }

  const DialogTemplate *dialog;
  DLGPROC procedure;
  std::vector<Control> controls;
  LONG_PTR userData = 0;
  LONG_PTR dialogUser = 0;
  bool visible = false;
  RECT place;
};

namespace {

std::mutex tableLock;
// The map is built on first use, so a registration made during static initialisation finds it
// ready. Callers hold tableLock while they use it.
std::map<int, const DialogTemplate *> &DialogTable() {
  static std::map<int, const DialogTemplate *> table;
  return table;
}
std::map<UINT, std::string> &StringTable() {
  static std::map<UINT, std::string> table;
  return table;
}
SaveFileChooser saveFileChooser = nullptr;

}  // namespace

// Stores the pointer only; registering the same id again replaces the template for later dialogs
// and leaves open ones alone.
void RegisterDialogTemplate(const DialogTemplate *dialog) {
  std::lock_guard<std::mutex> hold(tableLock);
  DialogTable()[dialog->resourceId] = dialog;
}

HWND CreateDialogParamA(HINSTANCE /*instance*/, LPCSTR templateName, HWND /*parent*/,
                        DLGPROC procedure, LPARAM param) {
  const DialogTemplate *dialog = nullptr;
  {
    // The lock ends with this block, before the dialog procedure runs. That procedure may call
    // LoadStringA, which takes the same non-recursive mutex and would otherwise deadlock.
    std::lock_guard<std::mutex> hold(tableLock);
    auto found = DialogTable().find(
        static_cast<int>(reinterpret_cast<ULONG_PTR>(templateName) & 0xFFFFu));
    if (found != DialogTable().end()) dialog = found->second;
  }
  if (dialog == nullptr) return nullptr;
  auto *window = new CDialogWindow(dialog, procedure);
  // The procedure runs before the caller has the handle, so it must work with the window passed to
  // it.
  window->Send(WM_INITDIALOG, 0, param);
  return window;
}

BOOL DestroyWindow(HWND window) {
  if (window == nullptr) return FALSE;
  // Sent while the object is still whole, so the procedure can read its controls and user data one
  // last time. The handle is dead once this function returns.
  window->Send(WM_DESTROY, 0, 0);
  delete window;
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return 0;
  return window->Send(message, wParam, lParam);
}

BOOL ShowWindow(HWND window, int command) {
  if (window == nullptr) return FALSE;
  // As on Windows, the answer is the earlier visibility, not success.
  BOOL wasVisible = window->visible ? TRUE : FALSE;
  window->visible = command != SW_HIDE;
  return wasVisible;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL /*repaint*/) {
  if (window == nullptr) return FALSE;
  // The size becomes edges: x 10, y 20, width 300 and height 162 give right 310 and bottom 182.
  window->place = {x, y, x + width, y + height};
  return TRUE;
}

BOOL IsWindowVisible(HWND window) { return window != nullptr && window->visible ? TRUE : FALSE; }

HWND GetDesktopWindow() { return nullptr; }

BOOL GetWindowRect(HWND window, LPRECT rect) {
  if (window == nullptr || rect == nullptr) return FALSE;
  *rect = window->place;
  return TRUE;
}

const DialogTemplate *DialogTemplateOf(HWND window) {
  return window != nullptr ? window->dialog : nullptr;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  if (window == nullptr) return 0;
  LONG_PTR *slot = index == GWLP_USERDATA ? &window->userData
                   : index == DWLP_USER   ? &window->dialogUser
                                          : nullptr;
  // An unknown index answers 0, which a caller cannot tell from a slot that held 0.
  if (slot == nullptr) return 0;
  LONG_PTR previous = *slot;
  *slot = value;
  return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  if (window == nullptr) return 0;
  if (index == GWLP_USERDATA) return window->userData;
  if (index == DWLP_USER) return window->dialogUser;
  return 0;
}

BOOL SetDlgItemTextA(HWND window, int id, LPCSTR text) {
  if (window == nullptr) return FALSE;
  CDialogWindow::Control *control = window->Find(id);
  if (control == nullptr) return FALSE;
  // The text is stored before EN_CHANGE goes out, so a handler that reads the control gets the new
  // value. The notice is sent even for unchanged text, so a handler that sets the same edit
  // without a guard calls itself again.
  control->text = text != nullptr ? text : "";
  if (control->source->kind == kDialogEdit)
    window->Send(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), 0);
  return TRUE;
}

UINT GetDlgItemTextA(HWND window, int id, LPSTR text, int capacity) {
  if (text == nullptr || capacity <= 0) return 0;
  // Emptied before the window and id are checked, so those failures still leave a terminated
  // string.
  text[0] = '\0';
  if (window == nullptr) return 0;
  CDialogWindow::Control *control = window->Find(id);
  if (control == nullptr) return 0;
  size_t count = control->text.size();
  // One place is kept for the terminator: "12345" with a capacity of 4 gives "123" and the answer
  // 3.
  if (count > static_cast<size_t>(capacity) - 1) count = static_cast<size_t>(capacity) - 1;
  std::memcpy(text, control->text.data(), count);
  text[count] = '\0';
  return static_cast<UINT>(count);
}

BOOL TypeDlgItemTextA(HWND window, int id, LPCSTR text) {
  if (window == nullptr || text == nullptr) return FALSE;
  CDialogWindow::Control *control = window->Find(id);
  if (control == nullptr || control->source->kind != kDialogEdit) return FALSE;
  if ((control->source->style & kDialogReadOnly) != 0) return FALSE;
  // The whole text is checked before the first message, so a refused entry changes nothing and
  // notifies nobody. Empty text passes.
  if ((control->source->style & kDialogDigitsOnly) != 0) {
    for (const char *c = text; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9') return FALSE;
    }
  }
  // The dialog sees focus, change and loss of focus in that order, with EN_CHANGE coming from
  // SetDlgItemTextA.
  window->Send(WM_COMMAND, MAKEWPARAM(id, EN_SETFOCUS), 0);
  SetDlgItemTextA(window, id, text);
  window->Send(WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), 0);
  return TRUE;
}

BOOL ClickDlgButton(HWND window, int id) {
  if (window == nullptr) return FALSE;
  CDialogWindow::Control *control = window->Find(id);
  if (control == nullptr || control->source->kind != kDialogButton) return FALSE;
  window->Send(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  return TRUE;
}

void RegisterStringResource(UINT id, const char *text) {
  std::lock_guard<std::mutex> hold(tableLock);
  StringTable()[id] = text != nullptr ? text : "";
}

int LoadStringA(HINSTANCE /*instance*/, UINT id, LPSTR text, int capacity) {
  if (text == nullptr || capacity <= 0) return 0;
  // Held through the copy, since another thread could replace the string in the table meanwhile.
  std::lock_guard<std::mutex> hold(tableLock);
  auto found = StringTable().find(id);
  text[0] = '\0';
  if (found == StringTable().end()) return 0;
  size_t count = found->second.size();
  if (count > static_cast<size_t>(capacity) - 1) count = static_cast<size_t>(capacity) - 1;
  std::memcpy(text, found->second.data(), count);
  text[count] = '\0';
  return static_cast<int>(count);
}

SaveFileChooser SetSaveFileChooser(SaveFileChooser chooser) {
  std::lock_guard<std::mutex> hold(tableLock);
  SaveFileChooser previous = saveFileChooser;
  saveFileChooser = chooser;
  return previous;
}

BOOL GetSaveFileNameA(LPOPENFILENAMEA dialog) {
  // The caller must fill in lStructSize; a record of another size is refused before the chooser
  // sees it.
  if (dialog == nullptr || dialog->lStructSize != sizeof(OPENFILENAMEA)) return FALSE;
  SaveFileChooser chooser;
  {
    // Only the pointer is read under the lock. The chooser runs outside it and may itself call
    // LoadStringA or SetSaveFileChooser.
    std::lock_guard<std::mutex> hold(tableLock);
    chooser = saveFileChooser;
  }
  return chooser != nullptr ? chooser(dialog) : FALSE;
}

// Stops the build if a field change, or a target with other pointer sizes, alters the record.
static_assert(sizeof(OPENFILENAMEA) == 152, "OPENFILENAMEA keeps the Windows x64 layout");
