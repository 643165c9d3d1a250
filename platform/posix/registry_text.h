// The text of a registry store: the Windows .reg export format.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Vantrel\Common\File]
//   "FileBoundary"="4261412863"
//   "ExtendedAccess"=dword:00000001
//   @="the key's default value"
//   "Blob"=hex:01,02,03
//   "Other"=hex(b):00,00,00,00,01,00,00,00
//
// A section names a key from the store's root; the keys on its path exist
// too. "name"="text" is a REG_SZ value whose bytes are the text and one
// terminating zero (\\ and \" escape a backslash and a quote); dword: is a
// 4-byte REG_DWORD; hex: is REG_BINARY and hex(t): type t, as bytes in
// hexadecimal pairs, continued over lines that end in a backslash. Bytes are
// the narrow (UTF-8) bytes the A calls store. Data that these short forms
// cannot carry exactly (a string without its zero or not UTF-8, a 2-byte DWORD) is
// written in the hex(t): form, so every value reads back byte for byte.
//
// Reading accepts a UTF-8 byte-order mark, CRLF line ends, blank lines and
// ";" comment lines (comments are not kept). The import-only forms that
// delete ("[-key]", "name"=-) are not a store's content and fail the parse,
// and so does a section deeper than kRegistryMaxKeyDepth.
#pragma once

#include <string>

#include "platform/posix/registry_tree.h"

namespace posix {

// Fills `root` (expected empty) from `text` whose sections start with
// `rootName` ("HKEY_CURRENT_USER"); RegistryTextIndex's Build and a Load
// of the root. On failure answers false with the line
// number in *errorLine; `root` is then partly filled and must not be used.
bool ParseRegistryText(const std::string &text, const char *rootName, RegistryKeyNode &root,
                       int *errorLine);

// Parses one value line ("name"=data or @=data, continuations joined) into
// `key`; false when it is not one.
bool ParseRegistryValueLine(const std::string &line, RegistryKeyNode *key);

// The text of the store: the header, then one section per key below the
// root in depth-first name order (the root's own section only when it holds
// values), each after a blank line.
std::string FormatRegistryText(const RegistryKeyNode &root, const char *rootName);

}  // namespace posix
