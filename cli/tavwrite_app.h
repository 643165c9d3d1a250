// The whole program behind main(): parses the command line, runs the
// command, prints its messages and answers the exit status (0 success,
// 1 failure, 2 usage error, 128 + signal after an interrupt).
#pragma once

#include <string>
#include <vector>

int RunTavwrite(const std::vector<std::string> &arguments);
