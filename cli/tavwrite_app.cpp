#include "cli/tavwrite_app.h"

#include <cstdio>

#include "host/com_writer_link.h"
#include "cli/command_line.h"
#include "host/error_text.h"
#include "host/output_path.h"
#include "cli/repair_command.h"
#include "cli/set_list_keeper.h"
#include "cli/settings_command.h"
#include "cli/volume_listing.h"
#include "cli/write_command.h"
#include "platform/kept_registry.h"
#include "platform/stream_output.h"
#include "platform/win32.h"

namespace {

// The record of a listed set: each volume timed as its kind says (a
// volume that shows no packs, packets or chunks as an elementary stream).
SetRecord RecordOfVolumes(const std::vector<VolumeEntry> &volumes) {
  TimedFamily family = TimedFamily::kVideo;
  if (!volumes.empty()) {
    switch (volumes.front().kind) {
      case VolumeEntry::Kind::kMpeg: family = TimedFamily::kProgram; break;
      case VolumeEntry::Kind::kTs: family = TimedFamily::kTransport; break;
      case VolumeEntry::Kind::kAvi: family = TimedFamily::kAvi; break;
      case VolumeEntry::Kind::kMp4: family = TimedFamily::kMp4; break;
      case VolumeEntry::Kind::kMkv: family = TimedFamily::kMatroska; break;
      case VolumeEntry::Kind::kOther: break;
    }
  }
  std::vector<std::string> files;
  for (const VolumeEntry &volume : volumes) files.push_back(AbsoluteOutputPath(volume.file));
  return RecordOfSet(files, family);
}

int RunVolumes(const CommandLine &line) {
  std::vector<VolumeEntry> volumes;
  HRESULT result = ListVolumes(line.output, volumes);
  if (FAILED(result)) {
    std::fprintf(stderr, "%s\n", FailureLine("cannot list " + line.output, result).c_str());
    return kExitFailure;
  }
  if (!line.json) return PrintVolumeList(stdout, stderr, volumes) ? kExitSuccess : kExitFailure;
  const std::string text = FormatSetList(SetListKind::kJson, RecordOfVolumes(volumes), std::string());
  const HRESULT written = PutStreamText(stdout, text.data(), text.size());
  if (FAILED(written)) {
    std::fprintf(stderr, "%s\n", FailureLine("cannot write the record of " + line.output, written).c_str());
    return kExitFailure;
  }
  return kExitSuccess;
}

int RunWrite(const CommandLine &line) {
  // A write reads the stored settings and never writes them: what the
  // writer saves (a boundary it writes back, the run's own on the way out)
  // stays in memory.
  KeepRegistryInMemory();
  CComWriterLink link;
  WriteStreams streams;
  streams.progress = _isatty(_fileno(stderr)) != 0;
  return RunWriteCommand(line, link, streams);
}

int RunRepair(const CommandLine &line) {
  // Repair writes as `write` does: the stored settings are only read.
  KeepRegistryInMemory();
  CComWriterLink link;
  WriteStreams streams;
  return RunRepairCommand(line, link, streams);
}

int RunSettings(const CommandLine &line) {
  // Only showing: the writer still loads its settings (writing a missing
  // boundary back) and saves them when it goes away; none of that may
  // create or change the store.
  if (!line.boundary && !line.extendedAccess) KeepRegistryInMemory();
  CComWriterLink link;
  HRESULT result = link.Create();
  if (FAILED(result)) {
    std::fprintf(stderr, "%s\n", FailureLine("cannot create the writer", result).c_str());
    return kExitFailure;
  }
  return RunSettingsCommand(line, link.Writer(), link.FileSink(), stdout, stderr);
}

}  // namespace

int RunTavwrite(const std::vector<std::string> &arguments) {
  CommandLine line;
  ParseOutcome parsed = ParseCommandLine(arguments, line);
  if (!parsed.run) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    return parsed.status;
  }
  switch (line.command) {
    case Command::kVolumes:
      return RunVolumes(line);
    case Command::kWrite:
      return RunWrite(line);
    case Command::kSettings:
      return RunSettings(line);
    case Command::kRepair:
      return RunRepair(line);
    case Command::kNone:
      break;
  }
  // Reached for kNone: the parse asked to run but named no command.
  return kExitUsage;
}
