// The page's dialog 106 and string 1 ("Settings"). On Windows they are
// resources of the module (module/tavwrite.rc) and this does nothing; on
// POSIX it registers the same dialog, control for control, and the string
// with the dialog layer (platform/dialog_resources.h). Safe to call more
// than once.
#pragma once

void RegisterTavWriterPropResources();
