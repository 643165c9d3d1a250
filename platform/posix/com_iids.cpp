#include "platform/posix/com.h"

namespace {
// The ids of OLE's own interfaces share the tail 0000-C000-000000000046.
constexpr GUID OleGuid(uint32_t data1) {
  return {data1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}
}  // namespace

const IID IID_IUnknown = OleGuid(0x00000000);
const IID IID_IClassFactory = OleGuid(0x00000001);
const IID IID_IStream = OleGuid(0x0000000C);
const IID IID_IPersist = OleGuid(0x0000010C);
const IID IID_IDispatch = OleGuid(0x00020400);
const IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
const IID IID_ISpecifyPropertyPages = {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// GUID_NULL is also defined beside the media-type GUIDs; this weak copy
// serves programs that link COM without them.
__attribute__((weak)) extern const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
