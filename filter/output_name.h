// What the sink does with the output's name before any volume is written:
// recognising a null sink, making the missing directories, and asking the
// output's file system for the volume size limit.
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "platform/path_syntax.h"

// Volume size limits reported for the output's file system.
constexpr int64_t kLargeFileSystemLimit = 0x7FFFFFFFFFFFFFF0;  // NTFS and the like
constexpr int64_t kSmallFileSystemLimit = 0xFA000000;          // FAT and everything else

// True when `name` is exactly (case-sensitive) "C:\_NULL_FILE_SINK",
// "C:\_NULL_FILE_SINK_0", "C:\_NULL_FILE_SINK_1" or "C:\_NULL_FILE_SINK_2".
// Null text is not a null sink.
bool IsNullSinkName(const char *name);


// Makes the directories above the file `name`, from the outermost one in:
// each prefix of the name's directory that ends before a separator, then the
// directory itself. A missing entry is created (one that appears meanwhile
// counts as made); an entry that is not a directory, or any other failure,
// ends the walk. Nothing is reported: opening the file shows what is missing.
// Names without a separator are left alone; so are names that begin with a
// separator on Windows (network and root-relative paths). On POSIX a
// leading "/" is the root.
void CreateOutputDirectories(const char *name);

// The volume size limit for the file system holding `name`:
// kLargeFileSystemLimit for one that takes files of 4 GiB and more,
// kSmallFileSystemLimit for any other or when it cannot be asked, and 0
// when the name has no root to ask (the boundary is then left alone).
int64_t QueryFileSystemLimit(const WCHAR *name);
