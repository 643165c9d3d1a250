// `tavwrite write INPUT -o OUTPUT`: refuses an output whose directory does
// not exist (--parents lets the writer make it), looks at what stands at
// the names of the output's set (nothing is replaced without --overwrite,
// nothing but regular files is written), reads the input and recognises or
// takes its format, makes the writer, names the output (absolute) and sets
// the run's boundary (--boundary, else the stored one, never above the limit naming found for
// the file system; a registry base comes first, since moving the settings
// loads them), connects, runs, delivers the input (media samples, or an AVI
// through the pin's stream), ends the stream and stops, then lists the
// volumes. The stored settings are loaded again before the writer goes, as
// it saves its boundary then: a run changes nothing that is stored.
//
// Messages go to `err`: progress while it is a terminal, a line per new
// volume, and on failure one line with the system's code. A refusal before
// the first byte is delivered leaves no file the run made. A failure while
// writing still ends the stream, so what reached the disk stays valid, and
// says how many bytes did. An interrupt ends the stream the same way and
// answers 128 + the signal. The volume list goes to `out`.
#pragma once

#include <cstdio>

#include "cli/command_line.h"
#include "host/writer_link.h"

struct WriteStreams {
  FILE *out = stdout;
  FILE *err = stderr;
  bool progress = false;  // draw the progress line on `err`
};

int RunWriteCommand(const CommandLine &line, IWriterLink &link, const WriteStreams &streams);
