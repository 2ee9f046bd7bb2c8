// An ordinary WGL program: draws a few frames of a scene and saves what the window shows.
//
// Usage: demo [--workers N] [--samples S] [--frames F] [--width W] [--height H] [picture.png]
// The GPU model draws with N threads, or with one on each core; the window has S samples to a pixel and W x H pixels,
// and F frames are drawn: 4 samples, 2 frames and 640 x 480 unless told.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extensions.h"
#include "save_window.h"
#include "scene.h"
#include "vek/inspect.h"

namespace {

struct WindowSize {
  int width = 640;
  int height = 480;
};

/// A window whose context is current for as long as it lives.
class GlWindow {
 public:
  /// Format 0 stands for any double-buffered one.
  GlWindow(WindowSize size, int format)
      : window_(vekCreateWindow("demo", 0, 0, size.width, size.height)), dc_(GetDC(window_)) {
    const PIXELFORMATDESCRIPTOR wanted{.nSize = sizeof wanted,
                                       .nVersion = 1,
                                       .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
                                       .cColorBits = 32,
                                       .cDepthBits = 24};
    if (SetPixelFormat(dc_, format ? format : ChoosePixelFormat(dc_, &wanted), &wanted))
      context_ = wglCreateContext(dc_);
    if (!context_ || !wglMakeCurrent(dc_, context_))
      throw std::runtime_error("cannot create an OpenGL context: error " + std::to_string(GetLastError()));
  }
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;
  ~GlWindow() {
    wglDeleteContext(context_);
    vekDestroyWindow(window_);
  }

  HWND window() const { return window_; }
  HDC dc() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
  HGLRC context_ = nullptr;
};

/// Only an extension can choose a format with samples, and only a context can fetch the extension.
int ChooseMultisampledFormat(int samples) {
  if (samples <= 1) return 0;
  const GlWindow temporary({}, 0);
  const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, TRUE, WGL_DOUBLE_BUFFER_ARB, TRUE, WGL_SAMPLES_ARB, samples, 0};
  int format = 0;
  UINT count = 0;
  wglChoosePixelFormatARB(temporary.dc(), attributes, nullptr, 1u, &format, &count);
  return format;
}

void PrintStrings() {
  const std::pair<const char*, GLenum> strings[] = {
      {"vendor", GL_VENDOR}, {"renderer", GL_RENDERER}, {"version", GL_VERSION}, {"GLSL", GL_SHADING_LANGUAGE_VERSION}};
  for (const auto& [label, name] : strings)
    std::printf("%-9s %s\n", label, reinterpret_cast<const char*>(glGetString(name)));
}

bool Run(const char* path, WindowSize size, int samples, int frames) {
  const GlWindow window(size, ChooseMultisampledFormat(samples));
  PrintStrings();
  std::printf("%-9s %llu\n", "workers", static_cast<unsigned long long>(vekHostCounter("gpuWorkers")));
  Scene scene(static_cast<float>(size.width) / static_cast<float>(size.height));
  for (int frame = 0; frame < frames; ++frame) {
    const auto start = std::chrono::steady_clock::now();
    scene.draw(static_cast<float>(frame));
    SwapBuffers(window.dc());
    glFinish();
    const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;
    std::printf("frame %d   %.0f ms%s\n", frame + 1, time.count(), frame == 0 ? ", compiling programs on the way" : "");
  }
  if (!SaveWindow(window.window(), size.width, size.height, path)) return false;
  std::printf("saved     %s\n", path);
  if (const GLenum error = glGetError()) throw std::runtime_error("GL error " + std::to_string(error));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  int samples = 4, frames = 2;
  WindowSize size;
  for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; next += 2) {
    const char* option = argv[next];
    char* end = nullptr;
    const unsigned long value = next + 1 < argc ? std::strtoul(argv[next + 1], &end, 10) : 0;
    const bool number = end && end != argv[next + 1] && *end == '\0' && value <= 1u << 20;
    if (number && std::strcmp(option, "--workers") == 0)
      vekSetGpuWorkers(static_cast<unsigned>(value));
    else if (number && std::strcmp(option, "--samples") == 0)
      samples = static_cast<int>(value);
    else if (number && std::strcmp(option, "--frames") == 0)
      frames = static_cast<int>(value);
    else if (number && std::strcmp(option, "--width") == 0)
      size.width = static_cast<int>(value);
    else if (number && std::strcmp(option, "--height") == 0)
      size.height = static_cast<int>(value);
    else {
      std::fprintf(stderr,
                   "usage: demo [--workers N] [--samples N] [--frames N] [--width N] [--height N] [file.png]\n");
      return 2;
    }
  }
  if (size.width <= 0 || size.height <= 0 || size.width > 4096 || size.height > 4096) {
    std::fprintf(stderr, "demo: a window is 1 to 4096 pixels wide and high\n");
    return 1;
  }
  try {
    return Run(next < argc ? argv[next] : "demo.png", size, samples, frames) ? 0 : 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "demo: %s\n", failure.what());
    return 1;
  }
}
