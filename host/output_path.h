// The output path made absolute before the writer is given it: the writer
// creates missing directories from the path and asks the file system of
// its drive (or mount) for the volume size limit.
#pragma once

#include <string>

// `path` joined to the current directory when relative, with "." and ".."
// parts resolved; the path itself when that fails.
std::string AbsoluteOutputPath(const std::string &path);
