#include <dlfcn.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "base/hash.h"
#include "context/table/driver_exports.h"
#include "support/capture_streams.h"
#include "support/gl_fixture.h"
#include "support/own_process.h"
#include "support/roads.h"

namespace vek::test {
namespace {

constexpr uint32_t kInformation = 2, kMemory = 3, kCommandStream = 4, kEnd = 5;
constexpr uint32_t kAllocated = 1, kReleased = 2, kContents = 3, kBufferMade = 4, kObjectReleased = 5;
constexpr uint64_t kFileBytes = 4194304;

std::string CaptureSettings(int mode) {
  return "<OGL_ENABLE_PM4CAPTURE>" + std::to_string(mode) + "</OGL_ENABLE_PM4CAPTURE>";
}

/// Texels that differ from one to the next, so that a record holding them cannot be a chance match.
std::vector<uint8_t> Pattern(int width, int height) {
  std::vector<uint8_t> texels(size_t(width) * height * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return texels;
}

void DrawTextured(const std::vector<uint8_t>& texels, int side) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_TRIANGLES);
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &texture);
}

struct Streams {
  CaptureStream information = ReadCaptureStream("pm4_is");
  CaptureStream commands = ReadCaptureStream("pm4_cs");
  CaptureStream memory = ReadCaptureStream("pm4_ms");

  std::vector<const CaptureStream*> all() const { return {&information, &commands, &memory}; }
};

/// Every record carries the next number, from 2 on, but for the end records of the three streams, which share one.
testing::AssertionResult NumberedWithoutGaps(const Streams& streams) {
  std::multiset<uint64_t> numbers;
  uint64_t endNumber = 0;
  for (const CaptureStream* stream : streams.all()) {
    if (!stream->wellFormed) return testing::AssertionFailure() << "a stream ends inside a record";
    if (stream->records.empty() || stream->records.back().kind != kEnd)
      return testing::AssertionFailure() << "a stream lacks its end record";
    if (endNumber != 0 && stream->records.back().sequence != endNumber)
      return testing::AssertionFailure() << "the end records differ in number";
    endNumber = stream->records.back().sequence;
    for (const CaptureRecord& record : stream->records) numbers.insert(record.sequence);
  }
  if (numbers.count(endNumber) != 3) return testing::AssertionFailure() << "the end number is used elsewhere";
  uint64_t expected = 2;
  for (auto it = numbers.begin(); it != numbers.end(); it = numbers.upper_bound(*it), ++expected)
    if (*it != expected) return testing::AssertionFailure() << "number " << expected << " is missing";
  if (expected - 1 != endNumber) return testing::AssertionFailure() << "the end records are not the last";
  return testing::AssertionSuccess();
}

class CaptureLog : public ManualGlTest {
 protected:
  /// Ends the process's use of the driver, which closes the adapter and so completes the files.
  void detach() {
    wglMakeCurrent(nullptr, nullptr);
    void* driver = dlopen("libvekdrvgl.so", RTLD_NOW | RTLD_NOLOAD);
    reinterpret_cast<decltype(DllMain)*>(dlsym(driver, "DllMain"))(driver, context::LoaderReason::ProcessDetach,
                                                                   nullptr);
    dlclose(driver);
    context = nullptr;
  }
};

TEST_F(CaptureLog, RecordsTheAdapterEveryAllocationAndEveryStream) {
  options.adapter = "yolt";
  options.privateSettings = CaptureSettings(2);
  open();
  ClearTo(kBlue);
  DrawTextured(Pattern(16, 16), 16);
  SwapBuffers(dc);
  detach();
  const Streams streams;
  ASSERT_TRUE(NumberedWithoutGaps(streams));

  // The start marker, the capture name and the adapter as the stand-in describes its board.
  const auto& information = streams.information.records;
  ASSERT_GE(information.size(), 4u);
  EXPECT_EQ(information[0].sequence, 2u);
  EXPECT_EQ(information[0].payload.size(), 16u);
  EXPECT_EQ(information[0].u64(2), 1u);
  EXPECT_EQ(information[1].code(), 1u);
  EXPECT_EQ(std::string(information[1].payload.begin() + 4, information[1].payload.begin() + 8), "Test");
  EXPECT_EQ(information[1].payload.size(), 40u);
  const CaptureRecord& adapter = information[2];
  EXPECT_EQ(adapter.code(), 2u);
  EXPECT_EQ(adapter.payload.size(), 88u);
  EXPECT_EQ(adapter.word(2), 81u);  // The default board, family 81 revision 2.
  EXPECT_EQ(adapter.word(4), 2u);
  EXPECT_EQ(information[3].code(), 3u);
  EXPECT_EQ(information[3].word(3), 32u);
  EXPECT_TRUE(std::any_of(information.begin(), information.end(), [](const CaptureRecord& record) {
    return record.kind == kInformation && record.code() == 4 && record.payload.size() == 80;
  })) << "no present";

  // Each allocation is recorded once before it is released, with a buffer record after a buffer's; each release of a
  // buffer records the object and then the memory. The teardown releases everything.
  std::set<uint64_t> live;
  size_t made = 0;
  const auto& memory = streams.memory.records;
  for (size_t i = 0; i + 1 < memory.size(); ++i) {
    const CaptureRecord& record = memory[i];
    ASSERT_EQ(record.kind, kMemory);
    const uint64_t handle = record.u64(2);
    if (record.code() == kAllocated) {
      ++made;
      EXPECT_EQ(record.payload.size(), 80u);
      EXPECT_TRUE(live.insert(handle).second) << "handle " << handle << " made twice";
      if (record.word(6) == 1 && record.word(7) == 0) {  // A buffer's request words.
        EXPECT_EQ(memory[i + 1].code(), kBufferMade);
        EXPECT_EQ(memory[i + 1].u64(2), handle);
      }
    } else if (record.code() == kObjectReleased) {
      EXPECT_EQ(memory[i + 1].code(), kReleased);
      EXPECT_EQ(memory[i + 1].u64(2), handle);
    } else if (record.code() == kReleased) {
      EXPECT_EQ(live.erase(handle), 1u) << "handle " << handle << " released unmade";
    } else {
      EXPECT_TRUE(record.code() == 0 || record.code() == kBufferMade) << "code " << record.code();
    }
  }
  EXPECT_GT(made, 0u);
  EXPECT_TRUE(live.empty()) << live.size() << " allocations never released";

  // The streams, joined in order, are what the kernel accepted.
  uint64_t digest = 0;
  for (const CaptureRecord& record : streams.commands.records)
    if (record.kind == kCommandStream)
      digest = Hash64(digest).addBytes(std::as_bytes(std::span(record.payload))).value();
  EXPECT_EQ(digest, vekHostCounter("submittedDigest"));
  EXPECT_GT(streams.commands.records.size(), 1u);
}

/// The road's chip, and chips with no vertex unit, whose contexts open only with the processor's vertex path.
struct CaptureChip {
  const char* name;
  const char* adapter;  // null for the road's
};
constexpr CaptureChip kCaptureChips[] = {{"road", nullptr}, {"vorn26", "26:0"}, {"vorn65", "65:2"}};

class CaptureLogOnEachChip : public CaptureLog, public testing::WithParamInterface<CaptureChip> {
 protected:
  CaptureLogOnEachChip() {
    if (GetParam().adapter) options.adapter = GetParam().adapter;
  }
};

/// In the mode with contents, the texels of an upload are recorded as they go into memory. Those of a texture of 4 MiB
/// cross into a second file, which the first fills to the byte. The adapter opens once, as the driver loads, and the
/// log begins once with it.
TEST_P(CaptureLogOnEachChip, TheFirstModeRecordsTheBytesWrittenAcrossFiles) {
  options.privateSettings = CaptureSettings(1);
  open();
  const std::vector<uint8_t> small = Pattern(64, 64);
  const std::vector<uint8_t> large = Pattern(1024, 1024);
  DrawTextured(small, 64);
  DrawTextured(large, 1024);
  SwapBuffers(dc);
  detach();
  const Streams streams;
  ASSERT_TRUE(NumberedWithoutGaps(streams));
  EXPECT_EQ(std::count_if(streams.information.records.begin(), streams.information.records.end(),
                          [](const CaptureRecord& r) { return r.kind == kInformation && r.code() == 2; }),
            1);

  // A record covers what was staged or mapped, which may reach past the texels into the rest of the memory.
  const auto holds = [&](const std::vector<uint8_t>& texels) {
    return std::any_of(streams.memory.records.begin(), streams.memory.records.end(), [&](const CaptureRecord& r) {
      return r.code() == kContents && r.u64(6) >= texels.size() && r.payload.size() == 56 + r.u64(6) &&
             std::equal(texels.begin(), texels.end(), r.payload.begin() + 56);
    });
  };
  EXPECT_TRUE(holds(small));
  EXPECT_TRUE(holds(large));
  ASSERT_GE(streams.memory.files.size(), 2u);
  EXPECT_EQ(streams.memory.files[0].size(), kFileBytes);
}

INSTANTIATE_TEST_SUITE_P(Chips, CaptureLogOnEachChip, testing::ValuesIn(kCaptureChips),
                         [](auto& info) { return std::string(info.param.name); });

TEST_F(CaptureLog, TheSecondModeRecordsNoContents) {
  options.privateSettings = CaptureSettings(2);
  open();
  DrawTextured(Pattern(16, 16), 16);
  detach();
  const Streams streams;
  EXPECT_TRUE(std::none_of(streams.memory.records.begin(), streams.memory.records.end(),
                           [](const CaptureRecord& record) { return record.code() == kContents; }));
}

TEST_F(CaptureLog, AnUnwritableFolderWritesNothingAndTheSceneStillDraws) {
  options.privateSettings = CaptureSettings(1);
  configure();
  root.write("c:\\PM4_LOG", "a file where the folder would go");
  open();
  ClearTo(kGreen);
  EXPECT_PIXEL(3, 3, kGreen);
  SwapBuffers(dc);
  EXPECT_PIXEL(3, 3, kGreen);
  detach();
  const Streams streams;
  for (const CaptureStream* stream : streams.all()) EXPECT_TRUE(stream->files.empty());
}

/// Contexts on two threads submit at once; no record of one may fall between the parts of another's.
TEST_F(CaptureLog, TwoThreadsDrawingGiveWellFormedStreams) {
  options.privateSettings = CaptureSettings(1);
  open();
  const HWND otherWindow = createWindow(200, 30, options.width, options.height);
  const HDC otherDc = GetDC(otherWindow);
  const HGLRC second = wglCreateContext(otherDc);
  ASSERT_TRUE(second);
  const auto frames = [&](HDC target, HGLRC own) {
    wglMakeCurrent(target, own);
    for (int frame = 0; frame < 20; ++frame) {
      DrawTextured(Pattern(16, 16), 16);
      glFlush();
    }
    glFinish();
    wglMakeCurrent(nullptr, nullptr);
  };
  wglMakeCurrent(nullptr, nullptr);
  std::thread other(frames, otherDc, second);
  frames(dc, context);
  other.join();
  wglMakeCurrent(dc, context);
  wglDeleteContext(second);
  vekDestroyWindow(otherWindow);
  detach();
  EXPECT_TRUE(NumberedWithoutGaps(Streams()));
}

/// Run by the test below in a process of its own, as a program would: it draws, and leaves its context and window to
/// the process's end.
TEST(ExitingProgram, DISABLED_DrawsAndLeavesEverythingToTheEnd) {
  const HWND window = vekCreateWindow("test", 0, 0, 32, 32);
  const HDC dc = GetDC(window);
  const PIXELFORMATDESCRIPTOR wanted{
      .nSize = sizeof wanted, .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, .cColorBits = 32};
  ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted));
  const HGLRC context = wglCreateContext(dc);
  ASSERT_TRUE(context && wglMakeCurrent(dc, context));
  DrawTextured(Pattern(16, 16), 16);
  SwapBuffers(dc);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

struct ExitCase {
  const char* name;
  const char* adapter;
  int mode;
};
constexpr ExitCase kExitCases[] = {
    {"YoltWithContents", "yolt", 1}, {"Yolt", "yolt", 2}, {"VornWithContents", "60:4", 1}, {"Vorn", "60:4", 2}};

class ProgramExit : public testing::TestWithParam<ExitCase> {};

/// The teardown at the process's end completes the log, and the process still ends as a success.
TEST_P(ProgramExit, WithTheCaptureOnSucceedsAndCompletesTheLog) {
  const ScratchRoot root;
  root.write("C:\\Windows\\vekogl.conf", std::string("<OpenGL><Private>") + CurrentRoad().settings +
                                             CaptureSettings(GetParam().mode) + "</Private></OpenGL>");
  const int status = RunTestsInChildProcess("ExitingProgram.DISABLED_DrawsAndLeavesEverythingToTheEnd",
                                            {std::string("VEK_ADAPTER=") + GetParam().adapter});
  ASSERT_NE(status, -1) << "could not start the program";
  ASSERT_TRUE(WIFEXITED(status)) << "the program ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const Streams streams;
  EXPECT_TRUE(NumberedWithoutGaps(streams));
  for (const CaptureStream* stream : streams.all())
    EXPECT_TRUE(!stream->records.empty() && stream->records.back().kind == kEnd);
}

INSTANTIATE_TEST_SUITE_P(, ProgramExit, testing::ValuesIn(kExitCases), [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
