#include "cli/tavwrite_app.h"

#include <cstdio>

#include "cli/command_line.h"
#include "cli/error_text.h"
#include "cli/volume_listing.h"

namespace {

int RunVolumes(const CommandLine &line) {
  std::vector<VolumeEntry> volumes;
  HRESULT result = ListVolumes(line.output, volumes);
  if (FAILED(result)) {
    std::fprintf(stderr, "%s\n", FailureLine("cannot list " + line.output, result).c_str());
    return kExitFailure;
  }
  std::fputs(FormatVolumeList(volumes).c_str(), stdout);
  return kExitSuccess;
}

int NotAvailable(const char *command) {
  std::fprintf(stderr, "tavwrite: %s: not available yet: this build has no writer filter\n", command);
  return kExitFailure;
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
      return NotAvailable("write");
    case Command::kSettings:
      return NotAvailable("settings");
    case Command::kNone:
      break;
  }
  return kExitUsage;
}
