// Showing the finished diagram screen and waiting for the user to close it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/raster_screen.h"

namespace quirvale {

// Size of the diagram window [pixels]: the 640 x 350 raster scaled to the
// 4:3 shape of the original screen.
inline constexpr int kWindowWidth = 640;
inline constexpr int kWindowHeight = 480;

// How the viewer shows its finished screen. `show` returns when the user has
// answered the closing question (whose prompt the caller has already
// written on the console) or closed the display.
class DiagramDisplay {
 public:
  virtual ~DiagramDisplay() = default;
  virtual void show(const RasterScreen& screen, Console& console) = 0;
};

// Whether a window may be opened: DISPLAY or WAYLAND_DISPLAY is set and
// QUIRVALE_NO_WINDOW is not "1". (Whether one can be opened is known only
// when it is tried.)
bool windowWanted();

// True when standard input has something to read (a line, or its end)
// within `timeoutMs` milliseconds, counting what the C library has already
// buffered.
bool standardInputReady(int timeoutMs);

// The real display: a window of kWindowWidth x kWindowHeight showing the
// scaled raster when windowWanted() and the window system starts; the
// closing question then ends with a line read from `console` (polled with
// `inputReady`, which must tell when that console has input), with Enter
// pressed in the window, or with the window being closed. Without a window it reads the line from
// `console`; the end of input also closes.
class WindowDisplay : public DiagramDisplay {
 public:
  explicit WindowDisplay(std::function<bool(int)> inputReady = standardInputReady)
      : inputReady_(std::move(inputReady)) {}
  void show(const RasterScreen& screen, Console& console) override;
  // Whether the last show() opened a window.
  bool windowShown() const { return windowShown_; }

 private:
  std::function<bool(int)> inputReady_;
  bool windowShown_ = false;
};

// A display that shows nothing: it only reads the closing answer from the
// console (the end of input also closes). For tests and batch use.
class ConsoleOnlyDisplay : public DiagramDisplay {
 public:
  void show(const RasterScreen& screen, Console& console) override;
};

}  // namespace quirvale
