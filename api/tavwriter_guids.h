// The fixed identities of the writer: the filter's class (under which the
// class factory makes the sink object), the ITavwriter interface and the
// property page's class. The module, the page and the host program all take
// them from here.
#pragma once

#include "platform/com.h"

// {0FD1A1EA-DA5C-4982-AF3E-0095BC571053}
inline constexpr GUID CLSID_Tavwriter = {
    0x0FD1A1EA, 0xDA5C, 0x4982, {0xAF, 0x3E, 0x00, 0x95, 0xBC, 0x57, 0x10, 0x53}};

// {63EA85A0-D0D2-4812-9DD7-93F5C0BFCB20}
inline constexpr GUID IID_ITavwriter = {
    0x63EA85A0, 0xD0D2, 0x4812, {0x9D, 0xD7, 0x93, 0xF5, 0xC0, 0xBF, 0xCB, 0x20}};

// {91236BB5-3776-42A1-98C4-D160B3A021AC}
inline constexpr GUID CLSID_TavwriterPropertyPage = {
    0x91236BB5, 0x3776, 0x42A1, {0x98, 0xC4, 0xD1, 0x60, 0xB3, 0xA0, 0x21, 0xAC}};
