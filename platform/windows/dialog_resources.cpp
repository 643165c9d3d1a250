#include "platform/dialog_resources.h"

// The module's resource file holds its dialogs and strings.
void RegisterDialogTemplate(const DialogTemplate * /*dialog*/) {}

void RegisterStringResource(UINT /*id*/, const char * /*text*/) {}
