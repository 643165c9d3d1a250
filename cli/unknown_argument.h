// The first argument of a command line that names no command or option the
// program has, found before CLI11's own complaint: CLI11 checks the
// required options first and then lists the arguments it could not place,
// so "--frmat x" came out as "--output is required", and "--boundry 100M" as
// "The following arguments were not expected: 100M --boundry".
//
// The walk follows CLI11's reading: "--name" or "--name=value", "-x",
// "-xVALUE" and short flags together ("-qy"); an option that takes a value
// takes the next argument when none is attached; after "--" every argument
// is a positional one; the first positional of the program names the
// command.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

struct ArgumentScan {
  // The command the arguments name ("write"); empty for the program itself
  // and for a name that is no command.
  std::string command;
  // The first line of the error for an unknown command or option, with the
  // nearest known name:
  //   tavwrite: unknown command 'wrte' (did you mean 'write'?)
  //   tavwrite write: unknown option '--boundry' (did you mean '--boundary'?)
  // empty when every command and option is known.
  std::string unknown;
};

// `arguments` without the program's name, in order.
ArgumentScan ScanArguments(const CLI::App &program, const std::vector<std::string> &arguments);
