// The output path made absolute before the writer is given it: the writer
// creates missing directories from the path and asks the file system of
// its drive (or mount) for the volume size limit. The program and the
// GStreamer element look at the directory first and refuse one that does
// not exist, as other tools writing files do: a mistyped path makes no
// directories behind the user's back.
#pragma once

#include <string>

#include "platform/win32.h"
#include "platform/win32_result.h"

// `path` joined to the current directory when relative, with "." and ".."
// parts resolved; the path itself when that fails.
std::string AbsoluteOutputPath(const std::string &path);

// The directory of the absolute `path` when it does not exist (or a part of
// it is a file); empty when it exists, when `path` names no directory, or
// when the file system cannot tell (the writer then answers for itself).
std::string MissingOutputDirectory(const std::string &path);

// Why the system cannot open `path` by its length: "the path is 4096
// characters, more than the 4095 this system opens" (kMaxPathLength), or
// "its name nnn… is 256 characters, more than the 255 of a name"
// (kMaxNameLength, any part of the path); empty when both fit.
std::string NameLimitPassed(const std::string &path);

// What the writer answers for a file in a missing directory.
inline HRESULT MissingDirectoryResult() { return HResultFromWin32(ERROR_PATH_NOT_FOUND); }

// "cannot create <path>: the directory <directory> does not exist", the
// `what` of the failure line of a refused output.
std::string MissingDirectoryWhat(const std::string &path, const std::string &directory);
