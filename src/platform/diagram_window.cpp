#include "platform/diagram_window.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#ifdef QUIRVALE_HAVE_SDL2
#include <SDL.h>
#endif

namespace quirvale {
namespace {

bool envSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

#ifdef QUIRVALE_HAVE_SDL2
// The SDL window with its renderer and texture; everything is released in
// the destructor, SDL itself included.
class SdlWindow {
 public:
  ~SdlWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Opens the window showing `screen`; false (with one warning line) when
  // the window system cannot be used.
  bool open(const RasterScreen& screen) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return warn("SDL_Init");
    started_ = true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour on resizing
    window_ = SDL_CreateWindow("Quirvale diagrams", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kWindowWidth, kWindowHeight, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) return warn("SDL_CreateWindow");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) return warn("SDL_CreateRenderer");
    SDL_RenderSetLogicalSize(renderer_, kWindowWidth, kWindowHeight);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC,
                                 kWindowWidth, kWindowHeight);
    if (texture_ == nullptr) return warn("SDL_CreateTexture");
    const std::vector<std::uint8_t> scaled = scaleRaster(screen, kWindowWidth, kWindowHeight);
    std::vector<std::uint32_t> rgb(scaled.size());
    for (std::size_t k = 0; k < scaled.size(); ++k) {
      const Rgb c = kEgaPalette[scaled[k]];
      rgb[k] = static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
    }
    SDL_UpdateTexture(texture_, nullptr, rgb.data(), kWindowWidth * 4);
    present();
    return true;
  }

  void present() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  // Handles pending events; false once the window has been closed or Enter
  // pressed in it.
  bool pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) return false;
      // Enter pressed in the window answers the closing question as an
      // empty line typed on the console would.
      if (event.type == SDL_KEYDOWN &&
          (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)) {
        return false;
      }
      if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) return false;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          present();
        }
      }
    }
    return true;
  }

 private:
  bool warn(const char* what) {
    std::cerr << "quirvale: no diagram window (" << what << ": " << SDL_GetError() << ")\n";
    return false;
  }

  bool started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};
#endif

}  // namespace

bool windowWanted() {
  const char* off = std::getenv("QUIRVALE_NO_WINDOW");
  if (off != nullptr && std::strcmp(off, "1") == 0) return false;
  return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY");
}

bool standardInputReady(int timeoutMs) {
#ifdef __GLIBC__
  // Characters already read ahead into the C library's buffer do not show
  // on the file descriptor.
  if (stdin->_IO_read_ptr < stdin->_IO_read_end) return true;
#endif
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  const int n = poll(&fd, 1, timeoutMs);
  // A hang-up or an error counts as ready: the read then meets the end.
  return n > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void WindowDisplay::show(const RasterScreen& screen, Console& console) {
  windowShown_ = false;
  std::fflush(stdout);  // the closing question must be seen while the window waits
#ifdef QUIRVALE_HAVE_SDL2
  if (windowWanted()) {
    SdlWindow window;
    if (window.open(screen)) {
      windowShown_ = true;
      for (;;) {
        if (!window.pump()) return;  // closed by the user
        if (inputReady_(20)) {
          (void)console.readLine();  // the answer's text is ignored
          return;
        }
      }
    }
  }
#endif
  (void)screen;
  (void)console.readLine();
}

void ConsoleOnlyDisplay::show(const RasterScreen&, Console& console) { (void)console.readLine(); }

}  // namespace quirvale
