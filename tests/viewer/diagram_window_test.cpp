// The diagram window on a real X server (Xvfb): the window shows the raster
// scaled to 640 x 480, and a typed line closes it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/diagram_window.h"
#include "viewer/diagram_data.h"
#include "viewer/diagram_plot.h"
#include "viewer_test_support.h"

namespace quirvale {
namespace {

using testing::freshDir;
using testing::makeDiagramCsv;
using testing::writeFile;

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Starts `argv` with the given standard input and output descriptors (-1:
// /dev/null) and extra environment settings ("NAME=value", or "NAME" to
// remove it). `keepFd` stays open in the child.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in,
            int out, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(in >= 0 ? in : null, 0);
  dup2(out >= 0 ? out : null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  for (const std::string& e : env) {
    const auto eq = e.find('=');
    if (eq == std::string::npos) {
      unsetenv(e.c_str());
    } else {
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Reads from `fd` until `wanted` has been seen or `seconds` have passed.
bool readUntil(int fd, const std::string& wanted, int seconds, std::string& seen) {
  for (int waited = 0; waited < seconds * 10;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      ++waited;
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return seen.find(wanted) != std::string::npos;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(wanted) != std::string::npos) return true;
  }
  return false;
}

// Exit status of `pid`, waiting at most `seconds`; -1 (after killing it)
// when it has not ended by then.
int waitExit(pid_t pid, int seconds) {
  for (int k = 0; k < seconds * 20; ++k) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Reads a binary PPM (P6, maxval 255) into RGB triples.
bool readPpm(const std::filesystem::path& path, int& width, int& height,
             std::vector<std::uint8_t>& rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  auto number = [&in]() {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    int v = 0;
    in >> v;
    return v;
  };
  width = number();
  height = number();
  const int maxval = number();
  in.get();
  if (magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return false;
  rgb.resize(static_cast<std::size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<std::size_t>(in.gcount()) == rgb.size();
}

// The Xvfb server of one test, stopped at the end.
struct VirtualDisplay {
  pid_t pid = -1;
  std::string name;  // ":N"
  ~VirtualDisplay() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitExit(pid, 10);
    }
  }
};

TEST(DiagramWindow, ShowsTheScaledScreenUntilALineIsTyped) {
#ifndef QUIRVALE_HAVE_SDL2
  GTEST_SKIP() << "built without SDL2: no diagram window";
#else
  for (const char* tool : {"Xvfb", "xwd", "xwdtopnm"}) {
    if (!onPath(tool)) {
      GTEST_SKIP() << tool << " is not installed (packages xvfb, x11-apps, netpbm)";
    }
  }
  const auto dir = freshDir("window");
  const auto csv = dir / "w.csv";
  writeFile(csv, makeDiagramCsv(4));

  // Xvfb tells the display number it chose through a pipe.
  VirtualDisplay xvfb;
  int numberPipe[2];
  ASSERT_EQ(pipe(numberPipe), 0);
  xvfb.pid = spawn({"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0",
                    "640x480x24", "-nolisten", "tcp"},
                   {}, -1, -1, numberPipe[1]);
  close(numberPipe[1]);
  std::string number;
  ASSERT_TRUE(readUntil(numberPipe[0], "\n", 30, number)) << "Xvfb did not start";
  close(numberPipe[0]);
  xvfb.name = ":" + number.substr(0, number.find('\n'));

  // The probe shows the diagrams as "quirvale view FILE.csv" does.
  int toProbe[2], fromProbe[2];
  ASSERT_EQ(pipe(toProbe), 0);
  ASSERT_EQ(pipe(fromProbe), 0);
  const pid_t probe = spawn({QUIRVALE_WINDOW_PROBE, csv.string()},
                            {"DISPLAY=" + xvfb.name, "WAYLAND_DISPLAY", "QUIRVALE_NO_WINDOW",
                             "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"},
                            toProbe[0], fromProbe[1]);
  close(toProbe[0]);
  close(fromProbe[1]);
  std::string output;
  EXPECT_TRUE(readUntil(fromProbe[0], " CLS? ", 60, output)) << output;
  EXPECT_NE(output.find(" Diagrams =  "), std::string::npos);

  // What the window must show: the same screen scaled to 640 x 480.
  RasterScreen screen;
  plotDiagrams(readDiagramFile(csv), screen);
  const std::vector<std::uint8_t> expected = scaleRaster(screen, 640, 480);

  // The window appears a moment after the question; look until it does.
  const auto shot = dir / "shot.ppm";
  const std::string grab =
      "xwd -root -silent -display " + xvfb.name + " | xwdtopnm > " + shot.string() + " 2>/dev/null";
  std::size_t mismatches = expected.size();
  for (int attempt = 0; attempt < 100 && mismatches != 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    if (std::system(grab.c_str()) != 0 || !readPpm(shot, width, height, rgb)) continue;
    if (width != 640 || height != 480) continue;
    mismatches = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const Rgb c = kEgaPalette[expected[k]];
      if (rgb[3 * k] != c.r || rgb[3 * k + 1] != c.g || rgb[3 * k + 2] != c.b) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "screenshot differs from the scaled diagram screen";

  // A typed line closes the window; exit status 0 means a window was shown.
  ASSERT_EQ(write(toProbe[1], "\n", 1), 1);
  close(toProbe[1]);
  EXPECT_EQ(waitExit(probe, 30), 0) << output;
  close(fromProbe[0]);
  EXPECT_TRUE(std::filesystem::exists(dir / "w.png"));

  // QUIRVALE_NO_WINDOW=1 keeps the window closed even with a display; the
  // end of input answers the closing question.
  const pid_t plain = spawn(
      {QUIRVALE_WINDOW_PROBE, csv.string()},
      {"DISPLAY=" + xvfb.name, "QUIRVALE_NO_WINDOW=1", "ASAN_OPTIONS=detect_leaks=0"}, -1, -1);
  EXPECT_EQ(waitExit(plain, 30), 5);
  std::filesystem::remove_all(dir);
#endif
}

}  // namespace
}  // namespace quirvale
