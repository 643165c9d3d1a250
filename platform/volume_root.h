// Which file system holds a path, and whether it takes files of 4 GiB.
#pragma once

#include <cstddef>

// The root to hand to GetVolumeInformationA for `path`. Windows: the drive
// with a backslash ("C:\"); no root for a path that starts with a backslash
// (UNC or root-relative) or has no drive letter. POSIX: an absolute path is
// its own root (the file system of its deepest existing directory); a
// relative path has none. Answers false when there is no root.
bool GetVolumeRootPath(const char *path, char *root, size_t rootSize);

// True for a file system that holds files of 4 GiB and more: NTFS (any case),
// and the Linux file systems that do (ext2/3/4, xfs, btrfs, zfs, f2fs, tmpfs…).
bool IsLargeFileSystemName(const char *fileSystemName);
