/*
 * Walks the raw arguments against the options and subcommands declared in a CLI11 app and stops at
 * the first unknown one. ScanArguments keeps the current app and its scope text, which change
 * once, when the command is found. CheckOption judges each option argument and shares the loop's
 * index, so that an option's separate value is skipped and not taken for a command.
 */
#include "cli/unknown_argument.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "cli/nearest_name.h"

namespace {

// The option of `app` named `name` ("--output" or "-o"); null when none is.
const CLI::Option *FindOption(const CLI::App &app, const std::string &name) {
  for (const CLI::Option *option : app.get_options()) {
    if (option->check_name(name) && option->nonpositional()) return option;
  }
  return nullptr;
}

// A flag expects no items, so its maximum is 0.
bool TakesValue(const CLI::Option &option) { return option.get_items_expected_max() > 0; }

std::vector<std::string> LongNames(const CLI::App &app) {
  std::vector<std::string> names;
  for (const CLI::Option *option : app.get_options()) {
    for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

std::string Quoted(const std::string &name) { return "'" + name + "'"; }

std::string Unknown(const std::string &scope, const std::string &what, const std::string &name,
                    const std::vector<std::string> &known) {
  std::string line = scope + ": unknown " + what + " " + Quoted(name);
  const std::string nearest = NearestName(name, known);
  if (!nearest.empty()) line += " (did you mean " + Quoted(nearest) + "?)";
  return line;
}

// Checks the option argument at `index`; moves `index` past the value it
// takes. The error line when it names no option of `app`.
std::string CheckOption(const CLI::App &app, const std::string &scope, const std::vector<std::string> &arguments,
                        size_t &index) {
  const std::string &argument = arguments[index];
  if (argument.rfind("--", 0) == 0) {
    const size_t equals = argument.find('=');
    // Without '=', `equals` is npos and the whole argument is the name; "--boundary=100M" gives
    // "--boundary".
    const std::string name = argument.substr(0, equals);
    const CLI::Option *option = FindOption(app, name);
    if (option == nullptr) return Unknown(scope, "option", name, LongNames(app));
    if (TakesValue(*option) && equals == std::string::npos) ++index;
    return std::string();
  }
  // Short options: flags may stand together; one that takes a value takes
  // the rest of the argument, or the next one.
  for (size_t at = 1; at < argument.size(); ++at) {
    const std::string name = std::string("-") + argument[at];
    const CLI::Option *option = FindOption(app, name);
    if (option == nullptr) return Unknown(scope, "option", name, {});
    if (!TakesValue(*option)) continue;
    // In "-qo", with `o` taking a value, nothing follows `o`, so the next argument is its value;
    // in "-qofile" the rest is, and `index` stays.
    if (at + 1 == argument.size()) ++index;
    break;
  }
  return std::string();
}

}  // namespace

ArgumentScan ScanArguments(const CLI::App &program, const std::vector<std::string> &arguments) {
  ArgumentScan scan;
  const CLI::App *app = &program;
  std::string scope = program.get_name();
  bool optionsEnded = false;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string &argument = arguments[index];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is treated as positional.
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      scan.unknown = CheckOption(*app, scope, arguments, index);
      if (!scan.unknown.empty()) return scan;
      continue;
    }
    // Positionals after the command belong to it and are not checked here.
    if (app != &program) continue;
    std::vector<std::string> commands;
    // The filter overload lists every declared subcommand; the one without arguments gives only
    // those already parsed.
    for (const CLI::App *command : program.get_subcommands({})) commands.push_back(command->get_name());
    if (std::find(commands.begin(), commands.end(), argument) == commands.end()) {
      scan.unknown = Unknown(scope, "command", argument, commands);
      return scan;
    }
    app = program.get_subcommand(argument);
    scan.command = argument;
    scope += " " + argument;
    // A "--" before the command does not end the options of the command itself.
    optionsEnded = false;
  }
  return scan;
}
