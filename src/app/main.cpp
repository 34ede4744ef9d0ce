// Program entry: the interactive program, or a command of the command line.
#include <string>
#include <vector>

#include "app/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return quirvale::runCommandLine(args);
}
