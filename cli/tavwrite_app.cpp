#include "cli/tavwrite_app.h"

#include <cstdio>

#include "cli/command_line.h"
#include "cli/error_text.h"
#include "cli/volume_listing.h"
#include "cli/write_command.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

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

// The writer of a build without the filter: every write stops at Create,
// after the input and its format have been checked.
class CNoWriterLink : public IWriterLink {
 public:
  HRESULT Create() override { return kWriterNotAvailable; }
  HRESULT SetRegistryBase(const std::string &) override { return E_UNEXPECTED; }
  HRESULT SetFileName(const std::string &) override { return E_UNEXPECTED; }
  HRESULT SetExtendedAccess(bool) override { return E_UNEXPECTED; }
  HRESULT SetBoundary(int64_t) override { return E_UNEXPECTED; }
  HRESULT Connect(DWORD, size_t) override { return E_UNEXPECTED; }
  HRESULT Run() override { return E_UNEXPECTED; }
  HRESULT Deliver(const void *, size_t) override { return E_UNEXPECTED; }
  CAviDestination *Stream() override { return nullptr; }
  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT Stop() override { return E_UNEXPECTED; }
  std::vector<std::string> TakeNewVolumes() override { return {}; }
};

int RunWrite(const CommandLine &line) {
  CNoWriterLink link;
  WriteStreams streams;
  streams.progress = isatty(fileno(stderr)) != 0;
  return RunWriteCommand(line, link, streams);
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
      return RunWrite(line);
    case Command::kSettings:
      return NotAvailable("settings");
    case Command::kNone:
      break;
  }
  return kExitUsage;
}
