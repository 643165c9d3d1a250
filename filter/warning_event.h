// The warning event: raised through the filter for each warning a splitter
// noted (pack/split_warnings.h) once the write that made it is done, after
// that write's volume events. First parameter the warning's kind (its
// stable number); second parameter a block of COM task memory of
// kWarningTextBlockSize bytes holding the warning as one line of
// zero-terminated narrow text. As with the volume event, whoever takes it
// from the graph frees the block; when it cannot be delivered the sink
// frees it. The event is only recorded on its way: the write path never
// waits for the host to read it.
#pragma once

#include <cstddef>
#include <string>

#include "api/itavwriter.h"
#include "filter/volume_event.h"
#include "pack/split_warnings.h"

constexpr LONG kWarningEventCode = kTavwriterWarningEvent;
// A volume's name and a sentence about it.
constexpr size_t kWarningTextBlockSize = kVolumeNameBlockSize + 512;

// The line of `warning`, naming the volume (its number from 1 and its file
// `volumeName`) and the stream offset:
//   volume 2 (/rec/movie.-vol-02.ts), byte 12582912 of the stream: bytes that ... by size
// and for a count of those held back:
//   3 more warnings of this kind (cut-by-size) were held back, one of a kind is
//   shown per volume; the last: volume 4 (...), byte ... of the stream: ...
std::string WarningText(const SplitWarning &warning, const std::string &volumeName);

// A new block of kWarningTextBlockSize bytes from task memory holding `text`
// (cut at a whole character, as CopyVolumeName cuts); null when memory runs
// out.
char *NewWarningTextBlock(const std::string &text);
