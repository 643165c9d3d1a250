// Resource ids of the Tavwrite module: the property page's dialog, its
// controls and the string table. Shared by module/tavwrite.rc, the page and
// hosts that drive the page by control id.
#pragma once

#define IDD_TAVWRITER_PROP 106
#define IDS_TAVWRITER_PROP_TITLE 1

#define IDC_CHANGE_FILE 1000
#define IDC_REGISTRY_BASE 1001
#define IDC_OUTPUT_FILE 1003
#define IDC_INPUT_STREAM 1004
#define IDC_MAX_FILE_SIZE 1005
#define IDC_LARGE_FILES 1009
#define IDC_MAX_DURATION 1010
