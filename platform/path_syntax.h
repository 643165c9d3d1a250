// How the target's paths are written.
#pragma once

#ifdef _WIN32
// The directory separator of output names.
constexpr char kPathSeparator = '\\';
// A name that starts with a separator is a network or root-relative path,
// not a path from the root of a file system.
constexpr bool kLeadingSeparatorIsRoot = false;
#else
constexpr char kPathSeparator = '/';
constexpr bool kLeadingSeparatorIsRoot = true;
#endif
