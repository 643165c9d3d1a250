// Dialog resources given by the program: a host without resource files
// (POSIX) learns a module's dialogs and strings from these calls. On
// Windows the module's resource file holds them and the calls do nothing.
#pragma once

#include "platform/win32.h"

// The kinds of control a template holds, and their styles.
enum DialogControlKind { kDialogStatic, kDialogEdit, kDialogButton, kDialogGroup };
enum DialogControlStyle : DWORD {
  kDialogReadOnly = 1,   // the user cannot type into the edit
  kDialogDigitsOnly = 2  // the user can type digits only
};

// One control of a dialog template; position and size in dialog units.
struct DialogControlTemplate {
  int id;  // -1 for controls nobody addresses
  DialogControlKind kind;
  const char *text;
  DWORD style;
  LONG x, y, width, height;
};

// A dialog: its resource id, size in dialog units, caption and controls.
struct DialogTemplate {
  int resourceId;
  LONG width, height;
  const char *caption;
  const DialogControlTemplate *controls;
  int controlCount;
};

// Makes `dialog` what CreateDialogParamA finds under its resource id; a later
// template of the same id replaces it. The template must outlive its use.
void RegisterDialogTemplate(const DialogTemplate *dialog);

// Makes `text` string `id` of the string table (LoadStringA).
void RegisterStringResource(UINT id, const char *text);
