/*
 * Measures a security descriptor by reading its header fields as raw bytes and taking the furthest
 * end of the parts they point to.
 */
#include "platform/posix/security.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr WORD kSelfRelative = 0x8000;
constexpr WORD kDaclPresent = 0x0004;
constexpr WORD kSaclPresent = 0x0010;

DWORD ReadDword(const BYTE *at) {
  // Copying the bytes works at an unaligned address too; they are taken in host byte order.
  DWORD value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

WORD ReadWord(const BYTE *at) {
  WORD value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor) {
  if (descriptor == nullptr) return 0;
  const BYTE *bytes = static_cast<const BYTE *>(descriptor);
  WORD control = ReadWord(bytes + 2);
  DWORD end = SECURITY_DESCRIPTOR_MIN_LENGTH;
  if ((control & kSelfRelative) == 0) return end;
  DWORD owner = ReadDword(bytes + 4);
  DWORD group = ReadDword(bytes + 8);
  DWORD sacl = ReadDword(bytes + 12);
  DWORD dacl = ReadDword(bytes + 16);
  // An identifier: 8 bytes and four per sub-authority (count at byte 1).
  for (DWORD sid : {owner, group}) {
    // The maximum is kept because the parts may lie in any order. An owner at offset 20 with one
    // sub-authority ends at 20 + 8 + 4 = 32; a zero offset means the part is absent.
    if (sid != 0) end = std::max<DWORD>(end, sid + 8 + 4u * bytes[sid + 1]);
  }
  // An access list: its size is the word at byte 2.
  if ((control & kSaclPresent) != 0 && sacl != 0) end = std::max<DWORD>(end, sacl + ReadWord(bytes + sacl + 2));
  if ((control & kDaclPresent) != 0 && dacl != 0) end = std::max<DWORD>(end, dacl + ReadWord(bytes + dacl + 2));
  return end;
}
