// tavwrite: writes a media stream into volumes that each play by themselves.
#include <string>
#include <vector>

#include "cli/tavwrite_app.h"

int main(int argc, char **argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  return RunTavwrite(arguments);
}
