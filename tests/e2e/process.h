// Runs the real program as a child process with a script of answers on
// standard input, in a given folder, and collects what it printed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quirvale::test {

struct ProcessResult {
  int status = -1;  // exit status; -1 when killed or it did not end
  bool timedOut = false;
  std::string output;  // standard output and standard error
};

// Starts `exe args...` in `dir` with standard input from `inPath` and
// standard output and error into `outPath` (both in `dir`), without waiting.
// NO_COLOR and QUIRVALE_NO_WINDOW keep the output plain and the diagrams off
// screen. `inChild`, when given, runs in the child just before the program
// (to set a limit, or change the folder).
inline pid_t startProgram(const std::string& exe, const std::vector<std::string>& args,
                          const std::filesystem::path& dir, const std::filesystem::path& inPath,
                          const std::filesystem::path& outPath,
                          const std::function<void()>& inChild = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    close(in);
    close(out);
    setenv("NO_COLOR", "1", 1);
    setenv("QUIRVALE_NO_WINDOW", "1", 1);
    if (inChild) inChild();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for `pid` at most `timeoutSeconds` (then kills it); its wait status,
// and whether it had to be killed.
inline int waitProgram(pid_t pid, double timeoutSeconds, bool& timedOut) {
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  timedOut = false;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
        timeoutSeconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      timedOut = true;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs `exe args...` in `dir` with `input` on standard input (a file, so the
// program meets a real end of input after it), as startProgram does.
inline ProcessResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                                const std::filesystem::path& dir, const std::string& input,
                                double timeoutSeconds = 120,
                                const std::function<void()>& inChild = {}) {
  const auto inPath = dir / ".stdin.txt";
  const auto outPath = dir / ".stdout.txt";
  std::ofstream(inPath, std::ios::binary) << input;
  ProcessResult result;
  const pid_t pid = startProgram(exe, args, dir, inPath, outPath, inChild);
  const int status = waitProgram(pid, timeoutSeconds, result.timedOut);
  if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  std::ifstream out(outPath, std::ios::binary);
  std::stringstream ss;
  ss << out.rdbuf();
  result.output = ss.str();
  std::filesystem::remove(inPath);
  std::filesystem::remove(outPath);
  return result;
}

// For runProgram's `inChild`: the child's limit of open files (soft and
// hard, as "ulimit -n" sets it).
inline std::function<void()> openFileLimit(long files) {
  return [files] {
    const rlimit limit{static_cast<rlim_t>(files), static_cast<rlim_t>(files)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
  };
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits (a minute at most) until the table a program streams to `path` holds
// more than `rows` lines, to interrupt the program in the middle of it.
inline void waitForRows(const std::filesystem::path& path, std::size_t rows) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto count = [&] {
    std::size_t n = 0;
    for (char c : readFile(path)) n += c == '\n';
    return n;
  };
  while (std::chrono::steady_clock::now() < deadline &&
         !(std::filesystem::exists(path) && count() > rows)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A fresh folder under the system's temporary folder holding copies of the
// example machines.
inline std::filesystem::path freshFolder(const std::string& name, const std::string& examples) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quirvale_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& e : std::filesystem::directory_iterator(examples)) {
    if (e.path().extension() == ".in")
      std::filesystem::copy_file(e.path(), dir / e.path().filename());
  }
  return dir;
}

#if defined(QUIRVALE_EXE) && defined(QUIRVALE_EXAMPLES)
// A fresh folder with the examples, removed again at the end of the test,
// in which the real program runs.
class Folder {
 public:
  explicit Folder(const std::string& name) : path(freshFolder(name, QUIRVALE_EXAMPLES)) {}
  ~Folder() { std::filesystem::remove_all(path); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") const {
    return runProgram(QUIRVALE_EXE, args, path, input, 60);
  }
  std::string read(const std::string& file) const { return readFile(path / file); }
  std::filesystem::path path;
};
#endif

}  // namespace quirvale::test
