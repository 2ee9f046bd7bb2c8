#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "gl/scenes.h"
#include "vek/inspect.h"

namespace vek::test {

/// The pictures of every scene, 64 pixels square, for a number of runs; child processes write them.
class ScenePictures {
 public:
  static constexpr size_t kPictureBytes = 64 * 64 * 4;

  explicit ScenePictures(size_t runs)
      : size_(runs * Scenes().size() * kPictureBytes),
        bytes_(static_cast<uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
  }
  ScenePictures(const ScenePictures&) = delete;
  ScenePictures& operator=(const ScenePictures&) = delete;
  ~ScenePictures() { munmap(bytes_, size_); }

  uint8_t* run(size_t index) { return bytes_ + index * Scenes().size() * kPictureBytes; }
  const uint8_t* picture(size_t run, size_t scene) const {
    return bytes_ + (run * Scenes().size() + scene) * kPictureBytes;
  }

 private:
  size_t size_;
  uint8_t* bytes_;
};

/// Runs `body` in a child process, which opens the adapter anew. Returns the child's status: 0 when it ran without a
/// failure and the GPU recorded no fault.
inline int RunInChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    EXPECT_EQ(vekHostCounter("faults"), 0u) << vekHostFault(0);
    std::fflush(stdout);
    _exit(testing::Test::HasFailure());
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

/// Draws every scene in a process of its own, which opens its adapter with the options that a run asks for.
class SceneRuns : public ManualGlTest {
 protected:
  SceneRuns() { options.accum = true; }

  /// Draws every scene into `pictures` in a child process beside this one, after `configure` has changed the
  /// options. The child fails where the GPU records a fault.
  ChildProcess drawInChild(const std::function<void(GlOptions&)>& configure, uint8_t* pictures) {
    return ChildProcess(root, [&] {
      configure(options);
      open();
      for (const Scene& scene : Scenes())
        pictures = std::ranges::copy(DrawScene(scene, dc, false).picture.bytes, pictures).out;
      EXPECT_EQ(vekHostCounter("faults"), 0u) << vekHostFault(0);
    });
  }
};

}  // namespace vek::test
