/*
 * Defines the command line with CLI11 and turns a list of arguments into a filled CommandLine or a
 * text to print. AddCommands registers four subcommands whose options store straight into the
 * caller's CommandLine, so that object has to outlive the parse. ParseCommandLine runs the parse,
 * then records which subcommand was found. Help, version and mistakes all leave through its catch
 * block with an exit status and text, and `run` is set only after a parse that succeeded.
 */
#include "cli/command_line.h"

#include <sstream>

#include <CLI/CLI.hpp>

#include "host/input_format.h"
#include "cli/duration_text.h"
#include "cli/size_text.h"
#include "cli/unknown_argument.h"

#ifndef TAVWRITE_VERSION
#define TAVWRITE_VERSION "0.0.0"
#endif

namespace {

// Accepts what `parse` accepts (ParseSize, ParseDuration) and stores the
// value; the help shows `typeName`.
CLI::Option *AddParsed(CLI::App *app, const std::string &name, std::optional<int64_t> &target,
                       const std::string &help, bool (*parse)(const std::string &, int64_t &, std::string &),
                       const char *typeName) {
  // The option's callback keeps a reference to `target`, which must therefore live until the parse
  // is done. Without the option on the command line `target` is left as it was, so an empty one
  // differs from a given 0.
  return app->add_option_function<std::string>(
                name,
                [&target, parse](const std::string &text) {
                  int64_t value = 0;
                  std::string error;
                  // CLI11 runs the validator below on the same text before this callback, so the
                  // answer and the error need no second look here.
                  parse(text, value, error);
                  target = value;
                },
                help)
      ->type_name(typeName)
      ->check(CLI::Validator(
          [parse](std::string &text) {
            int64_t value = 0;
            std::string error;
            // For CLI11 an empty string from a validator means the text is accepted; any other
            // string is the message of the error it raises.
            return parse(text, value, error) ? std::string() : error;
          },
          "", typeName));
}

CLI::Option *AddSize(CLI::App *app, const std::string &name, std::optional<int64_t> &target,
                     const std::string &help) {
  return AddParsed(app, name, target, help, ParseSize, "SIZE");
}

CLI::Option *AddDuration(CLI::App *app, const std::string &name, std::optional<int64_t> &target,
                         const std::string &help) {
  return AddParsed(app, name, target, help, ParseDuration, "DURATION");
}

CLI::Option *AddOnOff(CLI::App *app, const std::string &name, std::optional<bool> &target,
                      const std::string &help) {
  // The check admits exactly "on" and "off", case included, so a stored false can only come from
  // "off"; "ON" is refused.
  return app->add_option_function<std::string>(
                name, [&target](const std::string &text) { target = text == "on"; }, help)
      ->type_name("on|off")
      ->check(CLI::Validator(
          [](std::string &text) { return text == "on" || text == "off" ? std::string() : "'" + text + "': use on or off"; },
          "", "on|off"));
}

std::string FormatList() {
  std::string text = "Formats (--format):\n  auto          recognise the input from its first bytes (default)\n";
  for (const InputFormat &format : InputFormats()) {
    std::string name = format.name;
    // Pads the name to 14 columns, the width of "auto" and its spaces in the line above, so that
    // the descriptions line up. A name longer than 14 characters would be cut.
    name.resize(14, ' ');
    text += "  " + name + format.description;
    if (*format.detail != '\0') text += " (" + std::string(format.detail) + ")";
    text += "\n";
  }
  return text;
}

}  // namespace

std::string VersionText() { return std::string("tavwrite ") + TAVWRITE_VERSION; }

namespace {

// The subcommands, as the parse found them.
struct Subcommands {
  // The CLI::App owns these objects, so the pointers hold only as long as it lives. The volumes
  // command has no member here, because it is what remains when none of these three was parsed.
  CLI::App *write = nullptr;
  CLI::App *settings = nullptr;
  CLI::App *repair = nullptr;
};

CLI::App *AddWriteCommand(CLI::App &app, CommandLine &line, std::optional<int64_t> &sampleSize) {
  CLI::App *write = app.add_subcommand("write", "write INPUT into the volume set OUTPUT");
  write->add_option("INPUT", line.input, "the input file, or - for standard input (a pipe)")->required();
  write->add_option("-o,--output", line.output, "the first volume's file name")->required()->type_name("OUTPUT");
  write->add_option("-f,--format", line.format, "the input's format (default: auto)")->type_name("F");
  AddSize(write, "-b,--boundary", line.boundary,
          "the largest size of a volume for this run (K, M, G: of 1024; KB, MB, GB: of 1000; 0x...; default: the stored "
          "one; at least 11M-1). Volumes end at the last random-access point that fits: within about one GOP of it, "
          "never past it");
  AddDuration(write, "--max-duration", line.maxDuration,
              "a new volume at the first key frame once a volume lasts this long on the stream's clock (s, m, h, or "
              "HH:MM:SS; the boundary stays the limit)");
  write->add_option("--control", line.control,
                    "a FIFO (made when missing) whose line 'split' starts a new volume at the next key frame, as "
                    "SIGUSR1 does")
      ->type_name("FIFO");
  write->add_option("--list", line.list,
                    "keep a list of the set, written again as each volume closes: .m3u8 (HLS, transport streams), "
                    ".csv, .ffconcat or .json")
      ->type_name("FILE");
  AddOnOff(write, "--extended-access", line.extendedAccess, "volumes over 4 GiB where the file system allows");
  write->add_option_function<std::string>(
           "--registry-base", [&line](const std::string &key) { line.registryBase = key; },
           "the registry key whose File subkey holds the settings")
      ->type_name("KEY");
  // Goes to a separate optional instead of `line`, so that ParseCommandLine replaces
  // line.sampleSize only when the option was given.
  AddSize(write, "--sample-size", sampleSize, "bytes per media sample (default 192K)");
  write->add_flag("-y,--overwrite", line.overwrite, "replace the files of an existing set of that name");
  write->add_flag("-p,--parents", line.parents, "make the output's missing directories (without it they are refused)");
  write->add_flag("-q,--quiet", line.quiet, "no progress and no volume lines (warnings are still shown)");
  // The format list is built from InputFormats(), so a format added to that table shows up in this
  // help by itself.
  write->footer(
      "Examples:\n"
      "  tavwrite write movie.mpg -o /media/stick/movie.mpg\n"
      "      splits at the stick's limit; every volume plays by itself\n"
      "  ffmpeg -f v4l2 -i /dev/video0 -c:v mpeg2video -f vob - | tavwrite write - -o rec.mpg --boundary 1G\n"
      "      records a live pipe in volumes of at most 1 GiB; Ctrl-C ends it cleanly\n"
      "  tavwrite write - -o rec.ts --max-duration 10m --control /tmp/rec.ctl\n"
      "      volumes of ten minutes each; 'echo split > /tmp/rec.ctl' or kill -USR1 starts the next one early\n"
      "  tavwrite write film.avi -o /media/stick/film.avi\n"
      "      an OpenDML AVI in volumes, each with its own headers and index\n\n" +
      FormatList());
  return write;
}

// Stores into the same fields of `line` as the write command. They cannot clash, since a parse
// takes exactly one subcommand. Unlike there, the output is optional here.
CLI::App *AddSettingsCommand(CLI::App &app, CommandLine &line) {
  CLI::App *settings = app.add_subcommand("settings", "show the writer's settings, or change them");
  settings->add_option_function<std::string>(
              "--registry-base", [&line](const std::string &key) { line.registryBase = key; },
              "the registry key whose File subkey holds the settings")
      ->type_name("KEY");
  AddSize(settings, "-b,--boundary", line.boundary, "store this largest size of a volume (at least 11M-1)");
  AddOnOff(settings, "--extended-access", line.extendedAccess, "store the extended-access flag");
  settings->add_option("-o,--output", line.output, "show the limits of this output file's file system")
      ->type_name("FILE");
  settings->footer(
      "Examples:\n"
      "  tavwrite settings\n"
      "  tavwrite settings --output /media/stick/rec.mpg\n"
      "  tavwrite settings --boundary 2G --extended-access on");
  return settings;
}

// The program's options and its four commands, in the order --help lists them.
Subcommands AddCommands(CLI::App &app, CommandLine &line, std::optional<int64_t> &sampleSize) {
  // Paths such as /media/stick/rec.mpg are never options, on Windows too.
  app.allow_windows_style_options(false);
  // CLI11 reports this flag by throwing out of the parse, so the version text reaches the caller
  // through the catch block of ParseCommandLine, with exit code 0.
  app.set_version_flag("--version", VersionText());
  // Exactly one subcommand must be named. The choice at the end of ParseCommandLine relies on this
  // when it takes volumes as the last case.
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  tavwrite write capture.mpg -o /media/stick/rec.mpg\n"
      "  ffmpeg -i cam.mkv -c:v mpeg2video -f vob - | tavwrite write - -o /media/stick/rec.mpg\n"
      "  tavwrite volumes /media/stick/rec.mpg\n"
      "  tavwrite settings --boundary 100M\n"
      "\nRun 'tavwrite COMMAND --help' for the options of a command.");
  Subcommands found;
  found.write = AddWriteCommand(app, line, sampleSize);
  found.settings = AddSettingsCommand(app, line);
  CLI::App *volumes = app.add_subcommand("volumes", "list the volumes of a set, with clocks or frames");
  volumes->add_option("OUTPUT", line.output, "any volume's file name of the set")->required();
  volumes->add_flag("--json", line.json, "the set's record (files, bytes, start, end, duration) as JSON");
  volumes->footer("Examples:\n  tavwrite volumes /media/stick/rec.mpg\n  tavwrite volumes --json /media/stick/rec.ts");
  found.repair = app.add_subcommand("repair", "finish an AVI volume set that was never finalized");
  found.repair->add_option("FIRST", line.output, "the set's first volume")->required();
  found.repair->footer("Example:\n  tavwrite repair /media/stick/film.avi");
  return found;
}

}  // namespace

// An empty `command` means that no subcommand was recognised, so the hint points at the program's
// own help.
std::string HelpHintLine(const std::string &command) {
  if (command.empty()) return "Run 'tavwrite --help' for the commands.";
  return "Run 'tavwrite " + command + " --help' for its options.";
}

// Expects the program's name as the first argument and skips it. line.command is set only when the
// parse succeeds, so a caller has to look at `run` before it uses `line`.
ParseOutcome ParseCommandLine(const std::vector<std::string> &arguments, CommandLine &line) {
  CLI::App app("tavwrite - writes a media stream into volumes that each play by themselves", "tavwrite");
  std::optional<int64_t> sampleSize;
  const Subcommands commands = AddCommands(app, line, sampleSize);

  ParseOutcome outcome;
  // The test for an empty list keeps begin() + 1 from stepping past the end. {"tavwrite",
  // "volumes", "a.mpg"} gives {"volumes", "a.mpg"}.
  const std::vector<std::string> given(arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end());
  if (given.empty()) {
    // No command: what the program can do, as a usage error.
    outcome.status = kExitUsage;
    outcome.err = app.help();
    return outcome;
  }
  // CLI11 wants the arguments after the program's name, last first.
  std::vector<std::string> reversed(given.rbegin(), given.rend());
  try {
    // The parse takes arguments off the back of this vector as it goes; `given` stays whole and in
    // order for ScanArguments below.
    app.parse(reversed);
  } catch (const CLI::ParseError &error) {
    std::ostringstream out, err;
    // Requests for help or the version arrive here as well, with code 0 and their text in `out`.
    // Every other code becomes kExitUsage, and what CLI11 wrote to `err` gives way to the two
    // lines built below.
    int code = app.exit(error, out, err);
    outcome.out = out.str();
    outcome.status = code == 0 ? kExitSuccess : kExitUsage;
    if (code != 0) {
      // An unknown name first: it is the mistake behind CLI11's complaint.
      const ArgumentScan scan = ScanArguments(app, given);
      const std::string first = scan.unknown.empty() ? std::string("tavwrite: ") + error.what() : scan.unknown;
      outcome.err = first + "\n" + HelpHintLine(scan.command) + "\n";
    }
    return outcome;
  }
  // Copied only when given, so that otherwise the value already in `line` stands.
  if (sampleSize) line.sampleSize = *sampleSize;
  if (commands.write->parsed()) {
    line.command = Command::kWrite;
  } else if (commands.settings->parsed()) {
    line.command = Command::kSettings;
  } else if (commands.repair->parsed()) {
    line.command = Command::kRepair;
  } else {
    line.command = Command::kVolumes;
  }
  outcome.run = true;
  return outcome;
}
