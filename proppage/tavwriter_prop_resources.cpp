/*
 * Describes the page's dialog and title as static data and hands both to the dialog layer. The
 * control table feeds the template and the template's address is what gets registered, so both
 * have static storage and outlive the call.
 */
#include "proppage/tavwriter_prop_resources.h"

#include <mutex>

#include "api/resource.h"
#include "platform/dialog_resources.h"

namespace {

// Dialog 106 in tab order, as module/tavwrite.rc gives it.
const DialogControlTemplate kControls[] = {
    {-1, kDialogStatic, "Filter Registry Base", 0, 13, 14, 62, 8},
    {IDC_REGISTRY_BASE, kDialogEdit, "", kDialogReadOnly, 80, 13, 158, 14},
    {-1, kDialogStatic, "Input Stream", 0, 16, 36, 57, 8},
    {IDC_INPUT_STREAM, kDialogEdit, "", kDialogReadOnly, 80, 34, 158, 14},
    {-1, kDialogGroup, "", 0, 7, 59, 235, 104},
    {IDC_OUTPUT_FILE, kDialogEdit, "", 0, 80, 75, 154, 14},
    {IDC_CHANGE_FILE, kDialogButton, "Change...", 0, 184, 95, 50, 14},
    {IDC_MAX_FILE_SIZE, kDialogEdit, "", kDialogDigitsOnly, 80, 138, 118, 14},
    {-1, kDialogStatic, "Current Output File", 0, 13, 78, 60, 8},
    {-1, kDialogStatic, "Max File Size", 0, 13, 140, 60, 8},
    {IDC_LARGE_FILES, kDialogEdit, "", kDialogReadOnly, 80, 116, 154, 14},
    {-1, kDialogStatic, "Filesystem Limits", 0, 13, 119, 60, 8},
    {-1, kDialogStatic, "bytes", 0, 205, 142, 18, 8},
    {-1, kDialogStatic, "Max Volume Time", 0, 13, 172, 60, 8},
    {IDC_MAX_DURATION, kDialogEdit, "", kDialogReadOnly, 80, 170, 118, 14},
};

// The count follows the table, 15 rows at present, so adding a control needs no second edit. The
// size does not follow: the lowest control ends at 170 + 14 = 184, just inside the height of 190.
const DialogTemplate kDialog = {IDD_TAVWRITER_PROP, 250, 190, "",
                                kControls, static_cast<int>(sizeof kControls / sizeof kControls[0])};

}  // namespace

void RegisterTavWriterPropResources() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished, so both resources are registered
  // whenever the function returns.
  std::call_once(once, [] {
    RegisterDialogTemplate(&kDialog);
    RegisterStringResource(IDS_TAVWRITER_PROP_TITLE, "Settings");
  });
}
