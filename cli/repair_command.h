// `tavwrite repair FIRST`: finishes an AVI volume set that was never
// finalized (the program was killed, the power went) from what is on disk.
// A Matroska or WebM set is mended in place instead (cli/mkv_repair.h), and
// so is a fragmented MP4 set (cli/mp4_repair.h).
//
// The set is taken as its stream: the first volume whole, every later one
// behind its header area. A set whose every volume is one or more whole RIFF
// forms reaching exactly its file's end is finished already and is left as
// it is. Otherwise the stream is written again, as `tavwrite write` writes
// it, into a set beside the old one at the old set's largest volume size;
// only when that succeeded do its volumes replace the old ones (extra old
// volumes are removed). Any failure before that changes nothing.
#pragma once

#include "cli/command_line.h"
#include "cli/write_command.h"
#include "host/writer_link.h"

int RunRepairCommand(const CommandLine &line, IWriterLink &link, const WriteStreams &streams);
