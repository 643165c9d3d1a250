// The command line of tavwrite, parsed with CLI11:
//
//   tavwrite write INPUT -o OUTPUT [--format F] [--boundary SIZE]
//                  [--max-duration DURATION] [--control FIFO] [--list FILE]
//                  [--extended-access on|off] [--registry-base KEY]
//                  [--sample-size SIZE] [--overwrite] [--parents] [--quiet]
//   tavwrite settings [--registry-base KEY] [--boundary SIZE]
//                     [--extended-access on|off] [--output FILE]
//   tavwrite volumes OUTPUT [--json]
//   tavwrite repair FIRST
//   tavwrite --help | --version    (and --help after each command)
//
// SIZE and DURATION values are checked here (cli/size_text.h,
// cli/duration_text.h); the format name is checked
// by the write command, which lists the known ones.
//
// A mistake is a usage error (status 2): an unknown command or option is
// named first, with the known one it was meant to be when one is near
// (cli/nearest_name.h); every usage error ends with a line pointing at the
// help of its command. No arguments at all print the program's help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class Command { kNone, kWrite, kSettings, kVolumes, kRepair };

struct CommandLine {
  Command command = Command::kNone;
  std::string input;                       // write: a file or "-"
  std::string output;                      // write -o, settings --output, volumes OUTPUT, repair FIRST
  std::string format = "auto";
  std::optional<int64_t> boundary;
  std::optional<int64_t> maxDuration;      // write: 100 ns units per volume at most
  std::string control;                     // write: the control FIFO
  std::string list;                        // write: the list of the set
  std::optional<bool> extendedAccess;
  std::optional<std::string> registryBase;
  // Three quarters of the writer's 256 KiB staging ring: a sample fits
  // beside the tail a commit leaves, so each sample is one commit.
  int64_t sampleSize = 192 * 1024;
  bool overwrite = false;                  // write: replace the files of an existing set
  bool parents = false;                    // write: make the output's missing directories
  bool quiet = false;
  bool json = false;                       // volumes: the set's record as JSON
};

// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct ParseOutcome {
  bool run = false;    // false: nothing to run; print and exit with `status`
  int status = 0;
  std::string out;     // text for standard output (help, version)
  std::string err;     // text for standard error (usage errors)
};

// The program's version text, "tavwrite 0.1.0".
std::string VersionText();

// The line that ends a usage error of `command` ("write"; empty for the
// program itself): "Run 'tavwrite write --help' for its options."
std::string HelpHintLine(const std::string &command);

ParseOutcome ParseCommandLine(const std::vector<std::string> &arguments, CommandLine &line);
