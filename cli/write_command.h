// `tavwrite write INPUT -o OUTPUT`: reads the input, recognises or takes its
// format, names the output (absolute), applies the settings after naming
// (naming sets the boundary to the file system's limit; a registry base
// comes first, since moving the settings loads them), connects, runs,
// delivers the input (media samples, or an AVI through the pin's stream),
// ends the stream and stops, then lists the volumes.
//
// Messages go to `err`: progress while it is a terminal, a line per new
// volume, and on failure one line with the system's code. A failure while
// writing still ends the stream, so what reached the disk stays valid, and
// says how many bytes did. An interrupt ends the stream the same way and
// answers 128 + the signal. The volume list goes to `out`.
#pragma once

#include <cstdio>

#include "cli/command_line.h"
#include "cli/writer_link.h"

struct WriteStreams {
  FILE *out = stdout;
  FILE *err = stderr;
  bool progress = false;  // draw the progress line on `err`
};

int RunWriteCommand(const CommandLine &line, IWriterLink &link, const WriteStreams &streams);
