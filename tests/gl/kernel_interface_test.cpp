// The two ways to the kernel driver draw alike: each draws every scene in a process of its own.

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "gl/scenes.h"
#include "gl/table/driver_exports.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;
constexpr size_t kPictureBytes = kSide * kSide * 4;
constexpr const char* kAlternative = "<AlternativeKernelInterface>1</AlternativeKernelInterface>";

class KernelInterfaces : public ManualGlTest {
 protected:
  KernelInterfaces() { options.accum = true; }

  /// Draws every scene into `pictures` in a child process, which exits with the test's result.
  int drawInChild(const char* settings, uint8_t* pictures) {
    const pid_t child = fork();
    if (child == 0) {
      options.privateSettings = settings;
      open();
      for (const Scene& scene : Scenes())
        pictures = std::ranges::copy(DrawScene(scene, dc, false).picture.bytes, pictures).out;
      EXPECT_EQ(vekHostCounter("faults"), 0u) << vekHostFault(0);
      std::fflush(stdout);
      _exit(HasFailure());
    }
    int status = -1;
    waitpid(child, &status, 0);
    return status;
  }
};

TEST_F(KernelInterfaces, DrawEveryYoltSceneToTheSameBytes) {
  const size_t size = Scenes().size() * kPictureBytes;
  auto* pictures =
      static_cast<uint8_t*>(mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  EXPECT_EQ(drawInChild("", pictures), 0);
  EXPECT_EQ(drawInChild(kAlternative, pictures + size), 0);
  for (size_t i = 0; i < Scenes().size(); ++i)
    EXPECT_EQ(std::memcmp(pictures + i * kPictureBytes, pictures + size + i * kPictureBytes, kPictureBytes), 0)
        << Scenes()[i].name;
  munmap(pictures, 2 * size);
}

TEST_F(KernelInterfaces, TheAlternativeOneGivesEverythingBackAtTeardown) {
  options.privateSettings = std::string(kAlternative) + "<OGL_ENABLE_PM4CAPTURE>1</OGL_ENABLE_PM4CAPTURE>";
  open();
  const uint64_t submissions = vekHostCounter("submissions");
  ClearTo(kGreen);
  SwapBuffers(dc);
  EXPECT_GT(vekHostCounter("submissions"), submissions);
  EXPECT_TRUE(IsColour(readScreen().at(kSide / 2, kSide / 2), kGreen));
  wglMakeCurrent(nullptr, nullptr);
  void* driver = dlopen("libvekdrvgl.so", RTLD_NOW | RTLD_NOLOAD);
  reinterpret_cast<decltype(DllMain)*>(dlsym(driver, "DllMain"))(driver, LoaderReason::ProcessDetach, nullptr);
  EXPECT_EQ(vekHostCounter("liveContexts"), 0u);
  EXPECT_EQ(vekHostCounter("liveAllocations"), 0u);
  context = nullptr;
}

}  // namespace
}  // namespace vek::test
