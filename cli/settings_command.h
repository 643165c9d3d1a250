// `tavwrite settings`: what the writer's property page shows, as text, and
// the changes its Apply makes.
//
//   Filter Registry Base   Software\Vantrel\Common
//   Input Stream           Unknown Stream Format
//   Current Output File    /media/stick/rec.mpg
//   Filesystem Limits      Over 4GB access forbidden by file system
//   Max File Size          4261412863 bytes
//   Max Volume Time        no limit
//
// --registry-base moves the settings first (and loads them from there).
// --extended-access and --boundary are applied as the page's Apply does
// (the flag, then the boundary, which the writer clamps) and stored in the
// key the writer loads them from: "FileBoundary" as the boundary the writer
// keeps, "ExtendedAccess" as the flag given. A store that cannot take them
// (a damaged file, a read-only directory) is one failure line with the
// system's code and exit status 1, without the rows. --output names the file
// whose file system is asked about large files; it is not created.
#pragma once

#include <cstdio>

#include "cli/command_line.h"
#include "host/writer_link.h"

struct ITavwriter;
struct IFileSinkFilter;

// Shows and applies through the writer's own interfaces.
int RunSettingsCommand(const CommandLine &line, ITavwriter *writer, IFileSinkFilter *fileSink, FILE *out,
                       FILE *err);
