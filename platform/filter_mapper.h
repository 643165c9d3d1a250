// The DirectShow filter category (CLSID_LegacyAmFilterCategory) as a
// module's registration fills it.
//
// Windows: the system's filter mapper (IFilterMapper2), COM initialised for
// the call when the thread has not done so. POSIX, which has no filter
// mapper: keys of our own below HKEY_CLASSES_ROOT
//   CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\{class id}
// with "FriendlyName", "CLSID" and "Merit", and per pin Pins\<name>
// ("IsRendered", "IsOutput", "AllowedZero", "AllowedMany",
// "ConnectsToFilter", "ConnectsToPin") with Types\{major}\{minor}; a
// registration replaces the previous one whole, pins included.
#pragma once

#include "platform/dshow.h"

// Lists the filter `classId` named `name` with its merit and pins; the
// mapper's or the registry's error as it came.
HRESULT RegisterCategoryFilter(REFCLSID classId, const WCHAR *name, DWORD merit, UINT pinCount,
                               const REGFILTERPINS *pins);

// Takes the filter out of the category; one that is not listed counts as
// taken out.
HRESULT UnregisterCategoryFilter(REFCLSID classId);
