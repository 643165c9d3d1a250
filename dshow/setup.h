// The registration records of a filter: its pins and media types as the
// filter mapper takes them, and the filter itself.
#pragma once

#include "platform/dshow.h"

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER {
  const CLSID *clsID;
  const WCHAR *strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN *lpPin;
};
