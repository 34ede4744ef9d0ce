// Colours of the interactive dialogue, as a terminal receives them: the
// program is run with its standard output on a pseudo-terminal (so it writes
// its colour sequences) and its answers from a file.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Palette colours as the terminal console writes them.
const std::string kCyan = "\x1b[96m";     // 11
const std::string kMagenta = "\x1b[95m";  // 13

struct TerminalRun {
  bool started = false;  // false when no pseudo-terminal could be opened
  int status = -1;
  std::string output;  // everything the terminal received
};

// Runs the program in `dir` with `input` on standard input and a
// pseudo-terminal as standard output and error.
TerminalRun runOnTerminal(const fs::path& dir, const std::string& input) {
  const fs::path inPath = dir / ".answers.txt";
  std::ofstream(inPath, std::ios::binary) << input;
  TerminalRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  run.started = true;
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    const int in = open(inPath.c_str(), O_RDONLY);
    if (in < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    unsetenv("NO_COLOR");
    setenv("QUIRVALE_NO_WINDOW", "1", 1);
    execl(QUIRVALE_EXE, QUIRVALE_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  // Read until the program has closed the terminal (read then fails), with a
  // time limit in case it waits for input it never gets.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) {
      closed = true;
    } else {
      run.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(master);
  if (!closed) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (closed && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  fs::remove(inPath);
  return run;
}

TEST(DialogueColours, FileMessagesShowTheNameInCyanAndTheRestInMagenta) {
  const fs::path dir = fs::temp_directory_path() / ("quirvale_colour_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(QUIRVALE_EXAMPLES) / "alpha.in", dir / "alpha.in");
  std::ofstream(dir / "alpha.out") << "old report\n";

  // A missing input file, then alpha; no revision; the default output file,
  // which exists; no overwrite; quit at the new name.
  const TerminalRun run = runOnTerminal(dir, "s\nnope\nalpha\n\n\n\nn\nq\n");
  if (!run.started) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no pseudo-terminal on this machine";
  }
  EXPECT_EQ(run.status, 0) << run.output;

  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"missing input file",
       kMagenta + " File=   " + kCyan + "nope" + kMagenta + ".in   does not exist !!"},
      {"input file chosen", kMagenta + " Input_data file = " + kCyan + "alpha" + kMagenta + ".in"},
      {"input file name",
       kCyan + " Input_file name     =    " + kMagenta + "alpha" + kCyan + ".in"},
      {"default output file", " Default output_file =    " + kMagenta + "alpha" + kCyan + ".out"},
      {"existing output file",
       kMagenta + " File=   " + kCyan + "alpha" + kMagenta + ".out   exists already  !!"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(run.output.find(c.text), std::string::npos) << c.what << "\n" << run.output;
  }
  fs::remove_all(dir);
}

}  // namespace
