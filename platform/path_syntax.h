// How the target's paths are written.
#pragma once

#include <cstddef>

#ifdef _WIN32
// The directory separator of output names.
constexpr char kPathSeparator = '\\';
// A name that starts with a separator is a network or root-relative path,
// not a path from the root of a file system.
constexpr bool kLeadingSeparatorIsRoot = false;
// The longest path the system opens, in characters (MAX_PATH), and the
// buffer that holds one with its terminator (the volume event's block).
constexpr size_t kMaxPathLength = 260;
constexpr size_t kPathBufferSize = 260;
#else
constexpr char kPathSeparator = '/';
constexpr bool kLeadingSeparatorIsRoot = true;
// PATH_MAX counts the terminator: a path of 4,095 characters opens.
constexpr size_t kMaxPathLength = 4095;
constexpr size_t kPathBufferSize = 4096;
#endif
// The longest name of one directory entry (NAME_MAX; NTFS and FAT's long
// names alike).
constexpr size_t kMaxNameLength = 255;
