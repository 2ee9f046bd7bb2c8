// The driver's costs, each as a ratio to a baseline that is measured in the same run. The time that the GPU model
// spends executing is left out. Meaningful in a release build only.

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/cache_line.h"
#include "config/settings_table.h"
#include "context/table/command.h"
#include "context/table/runtime_interface.h"
#include "plain_read.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/socket.h"
#include "vek/gl.h"
#include "vek/inspect.h"
#include "vek/wgl.h"
#include "vek/window.h"

namespace {

/// The allocations of each thread, on a line of its own: the driver's threads allocate through this program's operator
/// too, and the rows that run many of them at once would otherwise all write one word. Threads past the last slot
/// share slots, which is why each count is added to atomically.
struct alignas(vek::kCacheLineBytes) AllocationCount {
  std::atomic<size_t> count = 0;
};
constexpr size_t kAllocationCounts = 64;
AllocationCount gAllocationCounts[kAllocationCounts];
std::atomic<size_t> gAllocationCountsTaken = 0;
constinit thread_local AllocationCount* tAllocationCount = nullptr;

void CountAllocation() {
  if (!tAllocationCount)
    tAllocationCount =
        &gAllocationCounts[gAllocationCountsTaken.fetch_add(1, std::memory_order_relaxed) % kAllocationCounts];
  tAllocationCount->count.fetch_add(1, std::memory_order_relaxed);
}

/// The allocations that all threads have made so far.
size_t Allocations() {
  size_t total = 0;
  for (const AllocationCount& slot : gAllocationCounts) total += slot.count.load(std::memory_order_relaxed);
  return total;
}

HDC gDc = nullptr;

template <class Pointer>
Pointer Proc(const char* name) {
  return reinterpret_cast<Pointer>(wglGetProcAddress(name));
}

template <class Work>
double DriverSeconds(Work work) {
  const uint64_t gpuBefore = vekHostCounter("executionNanoseconds");
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() - 1e-9 * static_cast<double>(vekHostCounter("executionNanoseconds") - gpuBefore);
}

template <class Work>
double WholeSeconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Whether a figure leaves out the time that the GPU model spends executing, as the driver's own figures do.
enum class Timing { DriverOnly, WithGpuModel };

/// The best round of each side of a comparison, in seconds.
struct BestRounds {
  double subject = HUGE_VAL, baseline = HUGE_VAL;
};

/// A round of a comparison: its loop is a function of its own at the start of a cache line. Inlined into each row, a
/// loop lay wherever the code around it put it, and one that crossed a line took a fifth longer: an edit anywhere in
/// this file moved the rows whose calls take a few nanoseconds.
template <class Work>
[[gnu::noipa, gnu::aligned(64)]] void Repeat(Work& work, int times) {
  for (int i = 0; i < times; ++i) work();
}

[[gnu::aligned(64)]] void Nothing(GLenum) {}
void (*volatile gEmptyFunction)(GLenum) = Nothing;

/// The baseline of the rows that time one call: a call of an empty function through a pointer.
const auto kEmptyCall = [] { gEmptyFunction(0); };

/// Runs both in turn, `repeats` times to a round, and compares their best rounds, which a busy machine disturbs least.
/// The first draw after the finish that ends each iteration sends the whole state of the hardware again, a dozen times
/// the cost of a draw that follows another, so each side runs once untimed before its round. A row timed with the GPU
/// model finishes within its own work, and means each of its rounds to start after a finish, so its sides run cold.
template <class Subject, class Baseline>
BestRounds Compare(benchmark::State& state, double aim, int repeats, Subject subject, Baseline baseline,
                   Timing timing = Timing::DriverOnly) {
  const auto round = [&](auto& work) {
    if (timing == Timing::DriverOnly) work();
    const auto rounds = [&] { Repeat(work, repeats); };
    return timing == Timing::DriverOnly ? DriverSeconds(rounds) : WholeSeconds(rounds);
  };
  double bestSubject = HUGE_VAL, bestBaseline = HUGE_VAL;
  for (auto _ : state) {
    bestBaseline = std::min(bestBaseline, round(baseline));
    bestSubject = std::min(bestSubject, round(subject));
    state.SetIterationTime(bestSubject / repeats);
    glFinish();
  }
  state.counters["ratio"] = bestSubject / bestBaseline;
  state.counters["at_most"] = aim;
  if (glGetError() != GL_NO_ERROR || vekHostCounter("faults") != 0) state.SkipWithError("the driver reported an error");
  return {bestSubject, bestBaseline};
}

double ResidentMegabytes() {
  double total = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> total >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

/// Comes first, while the process has done nothing else. Resident memory rises until the vertex stream has gone round
/// its block once, since each frame writes to pages that were not touched before; growth counts only after that.
void Memory(benchmark::State& state) {
  const auto frames = [](int count) {
    for (int i = 0; i < count; ++i) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glBegin(GL_TRIANGLES);
      glVertex2f(0, 0);
      glVertex2f(0.5f, 0);
      glVertex2f(0, 0.5f);
      glEnd();
      SwapBuffers(gDc);
    }
  };
  constexpr int kStep = 5000, kMostSteps = 40;
  for (auto _ : state) {
    frames(1);
    state.counters["MB_first_frame"] = ResidentMegabytes();
    int drawn = 1;
    for (double before = 0, now = ResidentMegabytes(); now != before && drawn < kStep * kMostSteps; drawn += kStep) {
      frames(kStep);
      before = std::exchange(now, ResidentMegabytes());
    }
    state.counters["frames_to_settle"] = drawn;
    state.counters["MB_settled"] = ResidentMegabytes();
    frames(10000);
    state.counters["MB_10000_more"] = ResidentMegabytes();
  }
}

void RedundantEnable(benchmark::State& state) {
  Compare(
      state, 3, 20000, [] { glEnable(GL_DITHER); }, kEmptyCall);
}

/// The same redundant glEnable while the call trace counts every call, with logging, timing and error checks off.
void CountedEnable(benchmark::State& state) {
  const auto update = Proc<void (*)(const char*)>("wglUpdateRuntimeConfigVEK");
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const auto write = [&](const char* name, bool counting) {
    const std::string on = counting ? "1" : "0";
    std::ofstream(folder / name) << "<OpenGL><Private><CallTraceEnable>" << on
                                 << "</CallTraceEnable><CallTraceCountCalls>" << on
                                 << "</CallTraceCountCalls></Private></OpenGL>";
    return (folder / name).string();
  };
  const std::string counted = write("vek-bench-counted.conf", true), plain = write("vek-bench-plain.conf", false);
  constexpr int kCalls = 20000;
  const auto calls = [] {
    for (int i = 0; i < kCalls; ++i) glEnable(GL_DITHER);
  };
  double bestCounted = HUGE_VAL, bestPlain = HUGE_VAL;
  for (auto _ : state) {
    update(plain.c_str());
    bestPlain = std::min(bestPlain, DriverSeconds(calls));
    update(counted.c_str());
    bestCounted = std::min(bestCounted, DriverSeconds(calls));
    state.SetIterationTime(bestCounted / kCalls);
  }
  update(plain.c_str());
  std::filesystem::remove(counted);
  std::filesystem::remove(plain);
  state.counters["ratio"] = bestCounted / bestPlain;
  state.counters["at_most"] = 2;
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("the driver reported an error");
}

float gStored[9];
void Store(float* to, float x, float y, float z) {
  to[0] = x;
  to[1] = y;
  to[2] = z;
}
void (*volatile gStore)(float*, float, float, float) = Store;

/// An entry that keeps its three components and does nothing else.
template <int At>
void StoringEntry(float x, float y, float z) {
  Store(gStored + At, x, y, z);
}

/// While it lives, the calling thread's glColor3f, glNormal3f and glVertex3f jump to entries that only store their
/// components, through the thread's table in the runtime, the way that the driver's own entries are reached.
class StoringEntries {
 public:
  StoringEntries() {
    if (!gTable) return;
    saved_ = {Swap<vek::context::Slot::Color3f>(&StoringEntry<0>), Swap<vek::context::Slot::Normal3f>(&StoringEntry<3>),
              Swap<vek::context::Slot::Vertex3f>(&StoringEntry<6>)};
  }
  ~StoringEntries() {
    if (!gTable) return;
    Swap<vek::context::Slot::Color3f>(saved_[0]);
    Swap<vek::context::Slot::Normal3f>(saved_[1]);
    Swap<vek::context::Slot::Vertex3f>(saved_[2]);
  }
  StoringEntries(const StoringEntries&) = delete;
  StoringEntries& operator=(const StoringEntries&) = delete;

  /// Takes the calling thread's table in the runtime, through which its calls jump while a context is current.
  static bool FindTable() {
    const auto query = vek::platform::FindModuleFunction<vek::context::ThreadEntriesQuery>(
        vek::platform::kRuntimeModule, vek::context::kThreadEntriesExport);
    gTable = query ? query() : nullptr;
    return gTable != nullptr;
  }

 private:
  template <vek::context::Slot S>
  static vek::context::EntryFunction Swap(vek::context::EntryFunction entry) {
    return std::exchange((*gTable)[vek::context::SlotIndex(S)], entry);
  }
  template <vek::context::Slot S>
  static vek::context::EntryFunction Swap(vek::context::SignatureOf<S>* entry) {
    return Swap<S>(vek::context::EraseEntry<S>(entry));
  }

  static inline vek::context::RuntimeEntries* gTable = nullptr;
  std::array<vek::context::EntryFunction, 3> saved_{};
};

/// With no context current the same calls reach handlers that return at once: what the way from the application's call
/// to a driver entry costs by itself, below which no entry can go. Gives that against `baseline`, which is run in turn.
template <class Calls, class Baseline>
double RouteAloneRatio(Calls calls, Baseline baseline, int repeats) {
  const HGLRC context = wglGetCurrentContext();
  wglMakeCurrent(nullptr, nullptr);
  const auto round = [repeats](auto& work) {
    return WholeSeconds([&] {
      for (int i = 0; i < repeats; ++i) work();
    });
  };
  double best = HUGE_VAL, bestBaseline = HUGE_VAL;
  for (int k = 0; k < 50; ++k) {
    bestBaseline = std::min(bestBaseline, round(baseline));
    best = std::min(best, round(calls));
  }
  wglMakeCurrent(gDc, context);
  return best / bestBaseline;
}

/// A vertex's glColor3f, glNormal3f and glVertex3f against the same calls to entries that only store their
/// components. Both sides take the way from the application's call to an entry, which the runtime owns and which
/// costs more than twice a plain call on some processors: a baseline without it would measure that, not the driver.
void ImmediateVertex(benchmark::State& state) {
  constexpr int kVertices = 3000;
  const auto vertices = [] {
    for (int i = 0; i < kVertices; ++i) {
      glColor3f(1, static_cast<float>(i), 0);
      glNormal3f(0, static_cast<float>(i), 1);
      glVertex3f(static_cast<float>(i), 2, 0);
    }
  };
  const auto stores = [] {
    for (int i = 0; i < kVertices; ++i) {
      gStore(gStored, 1, static_cast<float>(i), 0);
      gStore(gStored + 3, 0, static_cast<float>(i), 1);
      gStore(gStored + 6, static_cast<float>(i), 2, 0);
    }
  };
  if (!StoringEntries::FindTable()) {
    state.SkipWithError("the runtime gives no table of entries");
    return;
  }
  constexpr int kRepeats = 10;
  const BestRounds best = Compare(
      state, 1.5, kRepeats,
      [&] {
        glBegin(GL_TRIANGLES);
        vertices();
        glEnd();
      },
      [&] {
        const StoringEntries storing;
        vertices();
      });
  // Both against plain calls of a store function in this program, which take no way to an entry.
  double bestStores = HUGE_VAL;
  for (int k = 0; k < 50; ++k)
    bestStores = std::min(bestStores, DriverSeconds([&] {
                            for (int i = 0; i < kRepeats; ++i) stores();
                          }));
  state.counters["against_plain_stores"] = best.subject / bestStores;
  state.counters["route_alone"] = RouteAloneRatio(vertices, stores, kRepeats);
}

/// One triangle from a buffer object again and again, against an empty call, in this run.
void DrawFromBufferHere(benchmark::State& state) {
  const auto bindBuffer = Proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
  const float vertices[9] = {};
  bindBuffer(GL_ARRAY_BUFFER, 1);
  Proc<PFNGLBUFFERDATAPROC>("glBufferData")(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  const auto draw = [] { glDrawArrays(GL_TRIANGLES, 0, 3); };
  constexpr int kRepeats = 5000;
  const BestRounds best = Compare(state, 50, kRepeats, draw, kEmptyCall);
  state.counters["subject_ns"] = 1e9 * best.subject / kRepeats;
  state.counters["baseline_ns"] = 1e9 * best.baseline / kRepeats;

  draw();
  const size_t before = Allocations();
  for (int i = 0; i < 100; ++i) draw();
  state.counters["allocations"] = static_cast<double>(Allocations() - before);
  bindBuffer(GL_ARRAY_BUFFER, 0);
}

/// Strips of 8 vertices, position and normal interleaved, along rows of the view.
std::vector<float> StripVertices(int strips) {
  std::vector<float> vertices;
  for (int strip = 0; strip < strips; ++strip) {
    for (int i = 0; i < 8; ++i) {
      const float x = -1 + 0.004f * static_cast<float>(strip) + 0.0005f * static_cast<float>(i / 2);
      const float y = -1 + 0.004f * static_cast<float>(strip % 25) + 0.002f * static_cast<float>(i % 2);
      vertices.insert(vertices.end(), {0, 0, 1, x, y, 0});
    }
  }
  return vertices;
}

void ListOfManyStrips(benchmark::State& state) {
  constexpr int kStrips = 500;
  const std::vector<float> vertices = StripVertices(kStrips);
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  for (int strip = 0; strip < kStrips; ++strip) {
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 8; ++i) {
      glNormal3fv(&vertices[(8 * strip + i) * 6]);
      glVertex3fv(&vertices[(8 * strip + i) * 6 + 3]);
    }
    glEnd();
  }
  glEndList();

  const auto bindBuffer = Proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
  bindBuffer(GL_ARRAY_BUFFER, 2);
  Proc<PFNGLBUFFERDATAPROC>("glBufferData")(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                                            vertices.data(), GL_STATIC_DRAW);
  std::vector<GLint> firsts(kStrips);
  std::vector<GLsizei> counts(kStrips, 8);
  for (int strip = 0; strip < kStrips; ++strip) firsts[strip] = 8 * strip;
  const auto multiDraw = Proc<PFNGLMULTIDRAWARRAYSPROC>("glMultiDrawArrays");
  const auto fromBuffer = [&] {
    glInterleavedArrays(GL_N3F_V3F, 0, nullptr);
    multiDraw(GL_TRIANGLE_STRIP, firsts.data(), counts.data(), kStrips);
  };
  const auto fromList = [&] { glCallList(list); };
  fromList();
  Compare(state, 1.5, 20, fromList, fromBuffer);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  bindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteLists(list, 1);
}

std::optional<std::string> OutputOf(std::vector<std::string> arguments, char* const* environment);
double NumberAfter(const std::optional<std::string>& text, const char* label);

/// Set in a run of this program beside the first, on a board that batches calls of lists.
constexpr const char* kWorkstationVariable = "VEK_BENCH_WORKSTATION";

/// 256 lists of one strip each, called in turn, against one glDrawElements of the same strips joined in a buffer
/// object. Only a board that batches the calls is meant.
void ManyListsOfOneStripHere(benchmark::State& state) {
  constexpr int kLists = 256;
  const std::vector<float> vertices = StripVertices(kLists);
  const GLuint first = glGenLists(kLists);
  for (int list = 0; list < kLists; ++list) {
    glNewList(first + list, GL_COMPILE);
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 8; ++i) {
      glNormal3fv(&vertices[(8 * list + i) * 6]);
      glVertex3fv(&vertices[(8 * list + i) * 6 + 3]);
    }
    glEnd();
    glEndList();
  }
  std::vector<GLushort> indices;
  for (int list = 0; list < kLists; ++list) {
    if (list != 0) indices.insert(indices.end(), {indices.back(), static_cast<GLushort>(8 * list)});
    for (int i = 0; i < 8; ++i) indices.push_back(static_cast<GLushort>(8 * list + i));
  }
  const auto bindBuffer = Proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
  const auto bufferData = Proc<PFNGLBUFFERDATAPROC>("glBufferData");
  bindBuffer(GL_ARRAY_BUFFER, 3);
  bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
             GL_STATIC_DRAW);
  bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 4);
  bufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)), indices.data(),
             GL_STATIC_DRAW);
  const auto fromBuffer = [&] {
    glInterleavedArrays(GL_N3F_V3F, 0, nullptr);
    glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
  };
  const auto fromLists = [&] {
    for (int list = 0; list < kLists; ++list) glCallList(first + list);
    // Any other command draws the calls that the batcher took.
    glDisableClientState(GL_VERTEX_ARRAY);
  };
  for (int round = 0; round < 2; ++round) fromLists();
  const BestRounds best = Compare(state, 3, 20, fromLists, fromBuffer);
  state.counters["subject_ns"] = 1e9 * best.subject / 20;
  state.counters["baseline_ns"] = 1e9 * best.baseline / 20;
  glDisableClientState(GL_NORMAL_ARRAY);
  bindBuffer(GL_ARRAY_BUFFER, 0);
  bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDeleteLists(first, kLists);
}

/// This process's environment with `variable` ("NAME=value") in place of any of that name.
class EnvironmentWith {
 public:
  explicit EnvironmentWith(const std::string& variable) {
    const std::string name = variable.substr(0, variable.find('=') + 1);
    for (char** each = environ; *each; ++each)
      if (std::strncmp(*each, name.c_str(), name.size()) != 0) kept_.emplace_back(*each);
    kept_.push_back(variable);
    for (std::string& each : kept_) pointers_.push_back(each.data());
    pointers_.push_back(nullptr);
  }
  EnvironmentWith(const EnvironmentWith&) = delete;

  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> kept_;
  std::vector<char*> pointers_;
};

/// The ratio of a row in a run of this program beside the first, with `variable` ("NAME=value") in its environment in
/// place of any of that name; negative when the run fails.
double RatioInAnotherRun(const std::string& row, const std::string& variable) {
  const EnvironmentWith environment(variable);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return NumberAfter(OutputOf({self, "--benchmark_filter=^" + row + "/", "--benchmark_format=json"}, environment.get()),
                     "\"ratio\": ");
}

/// Reports the ratio of `row` in another run as its own.
void RowOfAnotherRun(benchmark::State& state, const std::string& row, const std::string& variable, double aim) {
  double ratio = -1;
  for (auto _ : state) {
    ratio = RatioInAnotherRun(row, variable);
    if (ratio < 0) return state.SkipWithError("the other run failed");
    state.SetIterationTime(1);
  }
  state.counters["ratio"] = ratio;
  state.counters["at_most"] = aim;
}

/// The same in a run of this program on such a board, which the settings give it.
void ManyListsOfOneStrip(benchmark::State& state) {
  RowOfAnotherRun(state, "ManyListsOfOneStripHere", std::string(kWorkstationVariable) + "=1", 3);
}

/// Set in the runs of this program beside the first that measure a row alone.
constexpr const char* kAloneVariable = "VEK_BENCH_ALONE";

/// The draw from a buffer in runs of this program beside the first, each side the best of them all. Now and then a
/// run is slowed as a whole by what shares the processor with it, every round of its draws by up to half and its empty
/// calls by a quarter, so that the best of its rounds is no better than the worst of another run's.
void DrawFromBuffer(benchmark::State& state) {
  const EnvironmentWith alone(std::string(kAloneVariable) + "=1");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  double subject = HUGE_VAL, baseline = HUGE_VAL, allocations = 0;
  for (auto _ : state) {
    const std::optional<std::string> output =
        OutputOf({self, "--benchmark_filter=^DrawFromBufferHere/", "--benchmark_format=json"}, alone.get());
    const double runSubject = NumberAfter(output, "\"subject_ns\": ");
    const double runBaseline = NumberAfter(output, "\"baseline_ns\": ");
    if (runSubject <= 0 || runBaseline <= 0) return state.SkipWithError("a run failed");
    subject = std::min(subject, runSubject);
    baseline = std::min(baseline, runBaseline);
    allocations = std::max(allocations, NumberAfter(output, "\"allocations\": "));
    state.SetIterationTime(1e-9 * subject);
  }
  state.counters["ratio"] = subject / baseline;
  state.counters["at_most"] = 50;
  state.counters["allocations"] = allocations;
}

constexpr int kCopyRepeats = 4;

template <class Subject>
BestRounds CompareWithMemcpy(benchmark::State& state, double aim, const std::vector<char>& source, Subject subject) {
  std::vector<char> copy(source.size());
  return Compare(state, aim, kCopyRepeats, subject, [&] {
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  });
}

/// The best copy of `source` made right after the GPU model has run `draw`. The model runs on this processor, and a
/// draw of arrays that fill a stream block of their own waits for the GPU to have read the block before it takes it
/// again, so each of the row's timed draws copies what the model's run of the one before left of the bytes in the
/// caches. This copy is the floor of such a draw.
template <class Draw>
double CopyAfterDrawSeconds(const std::vector<char>& source, Draw draw, int rounds) {
  std::vector<char> copy(source.size());
  double best = HUGE_VAL;
  for (int round = 0; round < rounds; ++round) {
    draw();
    glFinish();
    best = std::min(best, WholeSeconds([&] {
                      std::memcpy(copy.data(), source.data(), source.size());
                      benchmark::ClobberMemory();
                    }));
  }
  return best;
}

void ClientArrays(benchmark::State& state) {
  constexpr int kVertices = 60000;
  const std::vector<char> vertices(kVertices * 4 * sizeof(float));
  glVertexPointer(4, GL_FLOAT, 0, vertices.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  const auto draw = [] { glDrawArrays(GL_TRIANGLES, 0, kVertices); };
  const BestRounds best = CompareWithMemcpy(state, 1.25, vertices, draw);
  // A draw against the same copy made where the GPU model has just run: what the driver adds beyond the bytes, with
  // the caches as the model leaves them.
  state.counters["against_copy_after_gpu"] =
      best.subject / kCopyRepeats / CopyAfterDrawSeconds(vertices, draw, static_cast<int>(state.iterations()));
  glDisableClientState(GL_VERTEX_ARRAY);
}

/// 8,192 small quads over the window, every other one turned away, drawn as outlines with the back faces culled
/// against the same quads filled and culled, in the same run and with the GPU model's time. The outlines are faced by
/// the whole quad, which the processor's vertex path does for the GPU.
void CulledQuadOutlines(benchmark::State& state) {
  constexpr int kSide = 128, kQuads = kSide * kSide / 2;
  std::vector<float> vertices;
  vertices.reserve(kQuads * 8);
  for (int k = 0; k < kQuads; ++k) {
    const float x = -1 + 2.0f * static_cast<float>(k % kSide) / kSide;
    const float y = -1 + 4.0f * static_cast<float>(k / kSide) / kSide, d = 1.5f / kSide;
    if (k % 2 == 0) {
      vertices.insert(vertices.end(), {x, y, x + d, y, x + d, y + d, x, y + d});
    } else {
      vertices.insert(vertices.end(), {x, y, x, y + d, x + d, y + d, x + d, y});
    }
  }
  glVertexPointer(2, GL_FLOAT, 0, vertices.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnable(GL_CULL_FACE);
  const auto drawIn = [](GLenum mode) {
    return [mode] {
      glPolygonMode(GL_FRONT_AND_BACK, mode);
      glDrawArrays(GL_QUADS, 0, 4 * kQuads);
      glFinish();
    };
  };
  const BestRounds best = Compare(state, 4, 3, drawIn(GL_LINE), drawIn(GL_FILL), Timing::WithGpuModel);
  state.counters["outlines_ms"] = 1e3 * best.subject / 3;
  state.counters["filled_ms"] = 1e3 * best.baseline / 3;
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CULL_FACE);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void TextureImage(benchmark::State& state) {
  constexpr int kSide = 1024;
  const std::vector<char> texels(kSide * kSide * 4, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  CompareWithMemcpy(state, 1.25, texels, [&] {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  });
}

/// A full glTexSubImage2D of BGRA bytes into RGBA8 storage, against the same of RGBA bytes, which the storage holds
/// as they come.
void TextureSubImageBgra(benchmark::State& state) {
  constexpr int kSide = 1024;
  const std::vector<char> texels(kSide * kSide * 4, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  const auto upload = [&](GLenum format) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, format, GL_UNSIGNED_BYTE, texels.data());
  };
  Compare(
      state, 1.5, 4, [&] { upload(GL_BGRA); }, [&] { upload(GL_RGBA); });
}

bool SetWindowFormat(HDC dc) {
  const PIXELFORMATDESCRIPTOR wanted{.nSize = sizeof wanted,
                                     .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
                                     .cColorBits = 32,
                                     .cDepthBits = 24};
  return SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted);
}

/// A colour and depth clear of a 1024 x 768 window and its swap, with the GPU model's time, against a memset of the
/// colour and depth bytes and a memcpy of the colour bytes.
void ClearAndSwap(benchmark::State& state) {
  constexpr int kWidth = 1024, kHeight = 768;
  const HWND window = vekCreateWindow("bench", 0, 0, kWidth, kHeight);
  const HDC dc = GetDC(window);
  const HGLRC context = wglGetCurrentContext();
  if (!SetWindowFormat(dc) || !wglMakeCurrent(dc, context)) return state.SkipWithError("no window of that size");
  glClearColor(0.25f, 0.5f, 0.75f, 1);
  std::vector<char> colors(size_t{kWidth} * kHeight * 4), depths(colors.size()), shown(colors.size());
  Compare(
      state, 3, 2,
      [dc] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SwapBuffers(dc);
        glFinish();
      },
      [&] {
        std::memset(colors.data(), 0x40, colors.size());
        std::memset(depths.data(), 0xFF, depths.size());
        std::memcpy(shown.data(), colors.data(), colors.size());
        benchmark::ClobberMemory();
      },
      Timing::WithGpuModel);
  glClearColor(0, 0, 0, 0);
  wglMakeCurrent(gDc, context);
  ReleaseDC(window, dc);
  vekDestroyWindow(window);
}

/// The first draw from a 2048 x 2048 texture just given its image, with the GPU model's time, against a memcpy of
/// the image.
void FirstDrawAfterUpload(benchmark::State& state) {
  constexpr int kSide = 2048;
  const std::vector<char> texels(size_t{kSide} * kSide * 4, 1);
  std::vector<char> copy(texels.size());
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glEnable(GL_TEXTURE_2D);
  double bestDraw = HUGE_VAL, bestCopy = HUGE_VAL;
  for (auto _ : state) {
    bestCopy = std::min(bestCopy, WholeSeconds([&] {
                          std::memcpy(copy.data(), texels.data(), texels.size());
                          benchmark::ClobberMemory();
                        }));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    bestDraw = std::min(bestDraw, WholeSeconds([] {
                          glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
                          glFinish();
                        }));
    state.SetIterationTime(bestDraw);
  }
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &texture);
  state.counters["ratio"] = bestDraw / bestCopy;
  state.counters["at_most"] = 3;
  if (glGetError() != GL_NO_ERROR || vekHostCounter("faults") != 0) state.SkipWithError("the driver reported an error");
}

/// A chip whose copy engine takes the copies of the swap and of the upload, which others draw.
constexpr const char* kCopyEngineAdapter = "VEK_ADAPTER=70:2";

void ClearAndSwapOnACopyEngine(benchmark::State& state) {
  RowOfAnotherRun(state, "ClearAndSwap", kCopyEngineAdapter, 3);
}

void FirstDrawAfterUploadOnACopyEngine(benchmark::State& state) {
  RowOfAnotherRun(state, "FirstDrawAfterUpload", kCopyEngineAdapter, 3);
}

/// The second generation, whose surfaces the model reaches through their address functions.
constexpr const char* kVornAdapter = "VEK_ADAPTER=vorn";

void ClearAndSwapOnVorn(benchmark::State& state) { RowOfAnotherRun(state, "ClearAndSwap", kVornAdapter, 3); }

void FirstDrawAfterUploadOnVorn(benchmark::State& state) {
  RowOfAnotherRun(state, "FirstDrawAfterUpload", kVornAdapter, 3);
}

/// Compiles and links a program of one shader and draws nothing with it, which is when the machine code is made.
void LinkAndDraw(GLenum stage, const std::string& source) {
  const char* text = source.c_str();
  const GLuint shader = Proc<PFNGLCREATESHADERPROC>("glCreateShader")(stage);
  const GLuint program = Proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram")();
  Proc<PFNGLSHADERSOURCEPROC>("glShaderSource")(shader, 1, &text, nullptr);
  Proc<PFNGLCOMPILESHADERPROC>("glCompileShader")(shader);
  Proc<PFNGLATTACHSHADERPROC>("glAttachShader")(program, shader);
  Proc<PFNGLLINKPROGRAMPROC>("glLinkProgram")(program);
  Proc<PFNGLUSEPROGRAMPROC>("glUseProgram")(program);
  glRectf(0, 0, 0, 0);
  Proc<PFNGLUSEPROGRAMPROC>("glUseProgram")(0);
  Proc<PFNGLDELETESHADERPROC>("glDeleteShader")(shader);
  Proc<PFNGLDELETEPROGRAMPROC>("glDeleteProgram")(program);
}

/// `body` works on `c`, which it is given from the colour, and may read `u`.
void BuildShader(const std::string& body) {
  static int serial = 0;
  const std::string source = "uniform vec4 u[8]; void main() { vec4 c = gl_Color * " + std::to_string(++serial) +
                             ".0;\n" + body + "gl_FragColor = c; }";
  LinkAndDraw(GL_FRAGMENT_SHADER, source);
}

std::string StraightCode(int statements) {
  std::string body;
  for (int i = 0; i < statements; ++i)
    body += "c = fract(c.yzwx * u[" + std::to_string(i % 8) + "]) + dot(c, gl_TexCoord[0]);\n";
  return body;
}

std::string NestedBranches(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "if (c.x > u[" + std::to_string(i % 8) + "].y) { c = c.yzwx + u[0];\n";
  return body + std::string(depth, '}') + "\n";
}

void ShaderFourTimesAsLong(benchmark::State& state) {
  const auto statements = static_cast<int>(state.range(0));
  Compare(
      state, 4.5, 1, [&] { BuildShader(StraightCode(4 * statements)); },
      [&] { BuildShader(StraightCode(statements)); });
}

/// At 120, 240 levels against 120: about the deepest nesting that the front end takes, two levels of its tree for each.
void BranchesTwiceAsDeep(benchmark::State& state) {
  const auto depth = static_cast<int>(state.range(0));
  Compare(
      state, 3, 1, [&] { BuildShader(NestedBranches(2 * depth)); }, [&] { BuildShader(NestedBranches(depth)); });
}

/// Every statement writes one channel of the position and reads another.
void BuildVertexShader(int partialWrites) {
  static int serial = 0;
  std::string source =
      "void main() { gl_FrontColor = gl_Color; gl_Position = gl_Vertex * " + std::to_string(++serial) + ".0;\n";
  for (int i = 0; i < partialWrites; ++i) source += "gl_Position.x += gl_Position.y * 0.5;\n";
  source += "}";
  LinkAndDraw(GL_VERTEX_SHADER, source);
}

void PartialWritesFourTimesAsMany(benchmark::State& state) {
  const auto writes = static_cast<int>(state.range(0));
  Compare(
      state, 5, 1, [&] { BuildVertexShader(4 * writes); }, [&] { BuildVertexShader(writes); });
}

/// An assembly fragment program of about `bytes` bytes: chains of sums and products that read the same parameters and
/// coordinates over and over, as long generated programs do. Each call's program is new, so none comes from a cache.
std::string LongFragmentProgram(size_t bytes) {
  static int serial = 0;
  std::string text = "!!ARBfp1.0\nPARAM k[8] = {program.local[0..7]};\nTEMP r0, r1, r2, r3;\nMUL r0, fragment.color, " +
                     std::to_string(++serial) + ";\nMOV r1, fragment.texcoord[0];\nMOV r2, r0;\nMOV r3, r1;\n";
  for (int i = 0; text.size() < bytes; ++i) {
    const std::string a = "r" + std::to_string(i % 4), b = "r" + std::to_string((i + 1) % 4),
                      k = "k[" + std::to_string(i % 8) + "]";
    text += "ADD " + a + ", " + b + ", " + k + ";\nADD " + a + ", " + a + ", fragment.texcoord[0];\nMUL " + b + ", " +
            a + ", " + k + ";\n";
  }
  return text + "ADD result.color, r0, r1;\nEND\n";
}

/// Loads the program and draws nothing with it, which is when its machine code is made.
void BuildFragmentProgram(const std::string& text) {
  GLuint name = 0;
  Proc<PFNGLGENPROGRAMSARBPROC>("glGenProgramsARB")(1, &name);
  Proc<PFNGLBINDPROGRAMARBPROC>("glBindProgramARB")(GL_FRAGMENT_PROGRAM_ARB, name);
  Proc<PFNGLPROGRAMSTRINGARBPROC>("glProgramStringARB")(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                                                        static_cast<GLsizei>(text.size()), text.c_str());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  glRectf(0, 0, 0, 0);
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
  Proc<PFNGLDELETEPROGRAMSARBPROC>("glDeleteProgramsARB")(1, &name);
}

/// The instructions of an assembly program: its statements but for its declarations.
GLint InstructionsOf(const std::string& text) {
  GLint count = 0;
  for (size_t line = 0; line < text.size();) {
    const size_t end = std::min(text.find('\n', line), text.size());
    const std::string_view statement(text.data() + line, end - line);
    if (statement.ends_with(';') && !statement.starts_with("PARAM") && !statement.starts_with("TEMP")) ++count;
    line = end + 1;
  }
  return count;
}

/// A program made by `program` eight times as long as `shorter` bytes against one of that length. Each length takes
/// its best of the row's rounds, so that the first length to run does not stand for a cold start. Where the longer
/// would pass the instructions that the fragment stage takes, both are halved until it fits: a program that fails to
/// load times nothing.
void ProgramEightTimesAsLong(benchmark::State& state, std::string (*program)(size_t), size_t shorter) {
  const auto getProgram = Proc<PFNGLGETPROGRAMIVARBPROC>("glGetProgramivARB");
  GLint instructions = 0, arithmetic = 0;
  getProgram(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, &instructions);
  getProgram(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, &arithmetic);
  while (shorter > 1 && InstructionsOf(program(8 * shorter)) > std::min(instructions, arithmetic)) shorter /= 2;
  state.counters["longer_instructions"] = InstructionsOf(program(8 * shorter));
  Compare(
      state, 9, 1, [&] { BuildFragmentProgram(program(8 * shorter)); },
      [&] { BuildFragmentProgram(program(shorter)); });
}

void FragmentProgramEightTimesAsLong(benchmark::State& state) {
  ProgramEightTimesAsLong(state, LongFragmentProgram, 128 << 10);
}

/// As long a program as the second generation takes, against an eighth of it: its compilers regroup sums and products.
void FragmentProgramEightTimesAsLongOnVorn(benchmark::State& state) {
  RowOfAnotherRun(state, "FragmentProgramEightTimesAsLong", kVornAdapter, 9);
}

/// An assembly fragment program of about `bytes` bytes that adds the colour to one temporary over and over: a single
/// chain in which each instruction reads the one before it.
std::string AccumulatingFragmentProgram(size_t bytes) {
  static int serial = 0;
  std::string text = "!!ARBfp1.0\nTEMP t;\nMUL t, fragment.color, " + std::to_string(++serial) + ";\n";
  while (text.size() < bytes) text += "ADD t, t, fragment.color;\n";
  return text + "MOV result.color, t;\nEND\n";
}

/// Half a megabyte of the one chain against an eighth of it: each regrouping of the chain, and each merge of the sums
/// that it makes equal, must cost the same however long the chain has grown.
void AccumulationEightTimesAsLong(benchmark::State& state) {
  ProgramEightTimesAsLong(state, AccumulatingFragmentProgram, 64 << 10);
}

/// The same on the second generation, which splits the chain's channels.
void AccumulationEightTimesAsLongOnVorn(benchmark::State& state) {
  RowOfAnotherRun(state, "AccumulationEightTimesAsLong", kVornAdapter, 9);
}

/// Runs a program beside this one and gives what it printed, or nothing when it fails.
std::optional<std::string> OutputOf(std::vector<std::string> arguments, char* const* environment) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int output[2];
  if (pipe(output) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  close(output[0]);
  int status = -1;
  if (spawned != 0 || waitpid(child, &status, 0) != child || status != 0) return std::nullopt;
  return text;
}

/// The number that follows `label` in a program's output, or -1.
double NumberAfter(const std::optional<std::string>& text, const char* label) {
  const size_t line = text ? text->find(label) : std::string::npos;
  return line == std::string::npos ? -1 : std::strtod(text->c_str() + line + std::strlen(label), nullptr);
}

/// Runs the demo program beside this one, which saves its picture at `picture`, and gives its second frame's time in
/// milliseconds, or a negative time when it fails.
double DemoSecondFrame(std::vector<std::string> arguments, const std::filesystem::path& picture,
                       char* const* environment = environ) {
  arguments.insert(arguments.begin(),
                   (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "demo").string());
  arguments.push_back(picture.string());
  return NumberAfter(OutputOf(std::move(arguments), environment), "frame 2");
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

/// The best second frames of two demo runs, taken in turn at each iteration, and whether any run failed. Each run
/// gives its second frame's time in milliseconds; the subject's best is the row's time.
struct DemoFrames {
  double subject = HUGE_VAL, baseline = HUGE_VAL;
  bool failed = false;
};

template <class Subject, class Baseline>
DemoFrames BestDemoFrames(benchmark::State& state, Subject subject, Baseline baseline) {
  DemoFrames best;
  for (auto _ : state) {
    const double before = baseline(), after = subject();
    best.failed |= before < 0 || after < 0;
    best.baseline = std::min(best.baseline, before);
    best.subject = std::min(best.subject, after);
    state.SetIterationTime(1e-3 * best.subject);
  }
  return best;
}

/// The demo's second frame with the GPU model's default workers, against the same frame drawn by one thread.
void DemoFrameOnAllWorkers(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string stem = "vek-bench-" + std::to_string(getpid());
  const std::filesystem::path alone = folder / (stem + "-1.png"), shared = folder / (stem + "-n.png");
  const DemoFrames best = BestDemoFrames(
      state, [&] { return DemoSecondFrame({}, shared); },
      [&] {
        return DemoSecondFrame({"--workers", "1"}, alone);
      });
  state.counters["ratio"] = best.subject / best.baseline;
  state.counters["at_most"] = 0.25;
  state.counters["workers"] = static_cast<double>(vekHostCounter("gpuWorkers"));
  state.counters["same_picture"] = !best.failed && FileBytes(alone) == FileBytes(shared);
  std::filesystem::remove(alone);
  std::filesystem::remove(shared);
  if (best.failed) state.SkipWithError("the demo failed");
}

/// A root folder whose settings pick the software renderer, and the environment that points the demo at it. The
/// folder goes with it.
class SoftwareRoot {
 public:
  SoftwareRoot() {
    if (!mkdtemp(root_)) return;
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "vekogl.conf")
        << "<OpenGL><Private><pickSoftwareICD>1</pickSoftwareICD></Private></OpenGL>";
    environment_.emplace(std::string("VEK_ROOT=") + root_);
  }
  SoftwareRoot(const SoftwareRoot&) = delete;
  ~SoftwareRoot() {
    if (environment_) std::filesystem::remove_all(root_);
  }

  bool made() const { return environment_.has_value(); }
  std::filesystem::path folder() const { return std::filesystem::path(root_) / "c" / "windows"; }
  char* const* environment() const { return environment_->get(); }

 private:
  char root_[32] = "/tmp/vek-bench-root-XXXXXX";
  std::optional<EnvironmentWith> environment_;
};

/// The demo's second frame drawn by the software renderer on the GPU model's default workers, against the same frame
/// on one thread.
void SoftwareDemoFrameOnAllWorkers(benchmark::State& state) {
  const SoftwareRoot software;
  if (!software.made()) return state.SkipWithError("no root folder");
  const std::filesystem::path alone = software.folder() / "alone.png", shared = software.folder() / "shared.png";
  const DemoFrames best = BestDemoFrames(
      state, [&] { return DemoSecondFrame({}, shared, software.environment()); },
      [&] {
        return DemoSecondFrame({"--workers", "1"}, alone, software.environment());
      });
  state.counters["ratio"] = best.subject / best.baseline;
  state.counters["at_most"] = 0.2;
  state.counters["workers"] = static_cast<double>(vekHostCounter("gpuWorkers"));
  state.counters["same_picture"] = !best.failed && FileBytes(alone) == FileBytes(shared);
  if (best.failed) state.SkipWithError("the demo failed");
}

/// The demo's second frame drawn by the software renderer against the same frame on the GPU model, one worker each.
/// Its picture must not depend on how the rows are shared: three workers draw the same bytes as one.
void SoftwareDemoFrame(benchmark::State& state) {
  const SoftwareRoot software;
  if (!software.made()) return state.SkipWithError("no root folder");
  const std::filesystem::path alone = software.folder() / "alone.png", shared = software.folder() / "shared.png";
  const std::filesystem::path model = software.folder() / "model.png";
  DemoFrames best = BestDemoFrames(
      state,
      [&] {
        return DemoSecondFrame({"--workers", "1"}, alone, software.environment());
      },
      [&] {
        return DemoSecondFrame({"--workers", "1"}, model);
      });
  best.failed |= DemoSecondFrame({"--workers", "3"}, shared, software.environment()) < 0;
  state.counters["ratio"] = best.subject / best.baseline;
  state.counters["at_most"] = 8;
  state.counters["same_picture"] = !best.failed && FileBytes(alone) == FileBytes(shared);
  if (best.failed) state.SkipWithError("the demo failed");
}

/// Set in the run of this program beside the first that draws many tiny draws on the software renderer.
constexpr const char* kTinyDrawsVariable = "VEK_BENCH_TINY_DRAWS";

/// Binds texture `name` with these texels, 2 x 2 of them, sampled nearest.
void BindTwoByTwoTexture(GLuint name, const std::array<uint32_t, 4>& texels) {
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

/// Makes a window of `side` x `side` pixels and a context of its own current, drawn into a unit to a pixel.
bool OpenSquareWindow(int side) {
  const HDC dc = GetDC(vekCreateWindow("bench", 0, 0, side, side));
  if (!SetWindowFormat(dc) || !wglMakeCurrent(dc, wglCreateContext(dc))) return false;
  glViewport(0, 0, side, side);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, side, 0, side, -1, 1);
  return true;
}

/// Short lines and small triangles scattered over a 512 x 512 window, each its own draw: once between glBegin and
/// glEnd and once from a display list of its own. Against the same lines and triangles drawn as one draw of each kind,
/// again once immediate and once from a list, so that both sides leave the same pixels.
void ManyTinyDrawsHere(benchmark::State& state) {
  constexpr int kSide = 512, kShapes = 250;
  if (!OpenSquareWindow(kSide)) return state.SkipWithError("no window of that size");
  // Each shape's corner walks the window on a coprime step, so that the shapes cover its rows evenly.
  const auto corner = [](int shape) {
    return std::pair{static_cast<float>(shape * 37 % 460) + 10.5f, static_cast<float>(shape * 53 % 460) + 10.5f};
  };
  const auto line = [&](int shape) {
    const auto [x, y] = corner(shape);
    glColor3f(1, static_cast<float>(shape % 7) / 7, 0);
    glVertex2f(x, y);
    glVertex2f(x + 30, y + 22);
  };
  const auto triangle = [&](int shape) {
    const auto [x, y] = corner(shape);
    glColor3f(0, static_cast<float>(shape % 5) / 5, 1);
    glVertex2f(x, y + 4);
    glVertex2f(x + 24, y + 8);
    glVertex2f(x + 6, y + 30);
  };
  const GLuint lists = glGenLists(2 * kShapes + 2);
  for (int shape = 0; shape < kShapes; ++shape) {
    glNewList(lists + 2 * shape, GL_COMPILE);
    glBegin(GL_LINES);
    line(shape);
    glEnd();
    glEndList();
    glNewList(lists + 2 * shape + 1, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    triangle(shape);
    glEnd();
    glEndList();
  }
  const auto allAtOnce = [&] {
    glBegin(GL_LINES);
    for (int shape = 0; shape < kShapes; ++shape) line(shape);
    glEnd();
    glBegin(GL_TRIANGLES);
    for (int shape = 0; shape < kShapes; ++shape) triangle(shape);
    glEnd();
  };
  const GLuint joined = lists + 2 * kShapes;
  glNewList(joined, GL_COMPILE);
  allAtOnce();
  glEndList();

  const auto eachAlone = [&] {
    for (int shape = 0; shape < kShapes; ++shape) {
      glBegin(GL_LINES);
      line(shape);
      glEnd();
      glBegin(GL_TRIANGLES);
      triangle(shape);
      glEnd();
    }
    for (int list = 0; list < 2 * kShapes; ++list) glCallList(lists + list);
    glFinish();
  };
  const auto together = [&] {
    allAtOnce();
    glCallList(joined);
    glFinish();
  };
  const BestRounds best = Compare(state, 30, 1, eachAlone, together, Timing::WithGpuModel);
  state.counters["draws_per_ms"] = 4 * kShapes / (1e3 * best.subject);
  glDeleteLists(lists, 2 * kShapes + 1);
}

/// Reports the row `row` of a run of this program on the software renderer, in which `variable` registers it, as its
/// own, with its aim and the counters named in `more`.
void RowOnSoftware(benchmark::State& state, const char* variable, const std::string& row,
                   std::initializer_list<const char*> more = {}) {
  setenv(variable, "1", 1);
  const SoftwareRoot software;
  unsetenv(variable);
  if (!software.made()) return state.SkipWithError("no root folder");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::optional<std::string> output =
      OutputOf({self, "--benchmark_filter=^" + row + "/", "--benchmark_format=json"}, software.environment());
  const double ratio = NumberAfter(output, "\"ratio\": ");
  for (auto _ : state) state.SetIterationTime(1);
  if (ratio <= 0) return state.SkipWithError("the other run failed");
  state.counters["ratio"] = ratio;
  state.counters["at_most"] = NumberAfter(output, "\"at_most\": ");
  for (const char* counter : more) {
    const std::string key = "\"" + std::string(counter) + "\": ";
    state.counters[counter] = NumberAfter(output, key.c_str());
  }
}

/// The same in a run of this program on the software renderer.
void ManyTinyDrawsOnSoftware(benchmark::State& state) {
  RowOnSoftware(state, kTinyDrawsVariable, "ManyTinyDrawsHere", {"draws_per_ms"});
}

/// Set in the run of this program beside the first that writes small boxes of a large texture between its draws.
constexpr const char* kBoxWritesVariable = "VEK_BENCH_BOX_WRITES";

/// A glTexSubImage2D of 16 x 16 texels into a 256 x 256 texture and a draw of 16 x 16 pixels that samples it, against
/// the draw alone: what the draw reads of the texture's images again is the box, not the image.
void BoxWriteAndDrawHere(benchmark::State& state) {
  constexpr int kSide = 256, kBox = 16;
  std::vector<uint8_t> texels(size_t{kSide} * kSide * 4, 40), box(size_t{kBox} * kBox * 4, 200);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glEnable(GL_TEXTURE_2D);
  // A quarter of the 64 x 64 window, from the texture's lower left sixteenth.
  const auto draw = [] {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(0.0625f, 0), glVertex2f(-0.5f, -1);
    glTexCoord2f(0.0625f, 0.0625f), glVertex2f(-0.5f, -0.5f);
    glTexCoord2f(0, 0.0625f), glVertex2f(-1, -0.5f);
    glEnd();
  };
  int written = 0;
  Compare(
      state, 3, 8,
      [&] {
        glTexSubImage2D(GL_TEXTURE_2D, 0, written++ % kBox * kBox, 0, kBox, kBox, GL_RGBA, GL_UNSIGNED_BYTE,
                        box.data());
        draw();
        glFinish();
      },
      [&] {
        draw();
        glFinish();
      },
      Timing::WithGpuModel);
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &texture);
}

/// The same in a run of this program on the software renderer, which keeps copies of the images that it samples.
void BoxWriteAndDrawOnSoftware(benchmark::State& state) {
  RowOnSoftware(state, kBoxWritesVariable, "BoxWriteAndDrawHere");
}

/// Set in the run of this program beside the first that changes a state between small draws.
constexpr const char* kStateChangesVariable = "VEK_BENCH_STATE_CHANGES";

/// Quads of 4 x 4 pixels into a 512 x 512 window, each a draw of its own after a change of the blend function, the
/// depth function or the bound texture, against the same quads in one draw: what a draw sets up for the buffers that
/// it draws into does not depend on the state, and is not built again for each. On one thread, so that neither side
/// waits for threads that the processor's other work holds up.
void StateChangesBetweenSmallDrawsHere(benchmark::State& state) {
  constexpr int kSide = 512, kDraws = 48;
  vekSetGpuWorkers(1);
  if (!OpenSquareWindow(kSide)) return state.SkipWithError("no window of that size");
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  for (const GLuint texture : textures) {
    BindTwoByTwoTexture(texture, {0xFF4080C0u + texture, 0xFFC08040u, 0xFF80C040u, 0xFF40C080u});
  }
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const auto quad = [](int n) {
    const auto x = static_cast<float>(n * 37 % 504), y = static_cast<float>(n * 53 % 504);
    glTexCoord2f(0, 0), glVertex2f(x, y);
    glTexCoord2f(1, 0), glVertex2f(x + 4, y);
    glTexCoord2f(1, 1), glVertex2f(x + 4, y + 4);
    glTexCoord2f(0, 1), glVertex2f(x, y + 4);
  };
  const auto change = [&](int n) {
    switch (n % 3) {
      case 0: glBlendFunc(n % 2 ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
      case 1: glDepthFunc(n % 2 ? GL_LEQUAL : GL_ALWAYS); break;
      default: glBindTexture(GL_TEXTURE_2D, textures[n % 2]); break;
    }
  };
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  constexpr int kRepeats = 16;
  const BestRounds best = Compare(
      state, 2, kRepeats,
      [&] {
        for (int n = 0; n < kDraws; ++n) {
          change(n);
          glBegin(GL_QUADS);
          quad(n);
          glEnd();
        }
        glFinish();
      },
      [&] {
        glBegin(GL_QUADS);
        for (int n = 0; n < kDraws; ++n) quad(n);
        glEnd();
        glFinish();
      },
      Timing::WithGpuModel);
  state.counters["draws_per_ms"] = kRepeats * kDraws / (1e3 * best.subject);
  glDeleteTextures(2, textures);
  vekSetGpuWorkers(0);
}

/// The same in a run of this program on the software renderer.
void StateChangesBetweenSmallDrawsOnSoftware(benchmark::State& state) {
  RowOnSoftware(state, kStateChangesVariable, "StateChangesBetweenSmallDrawsHere", {"draws_per_ms"});
}

/// Set in the run of this program beside the first that draws small quads with and without the depth test.
constexpr const char* kDepthTestedVariable = "VEK_BENCH_DEPTH_TESTED";

/// Quads of 4 x 4 and 16 x 16 pixels into a 512 x 512 window, each a draw of its own, with the depth test against the
/// same without it: reading and writing back the depth pieces that a small draw touches costs little beside its
/// colours. On one thread, as above.
void DepthTestedSmallDrawsHere(benchmark::State& state) {
  constexpr int kSide = 512, kDraws = 48;
  vekSetGpuWorkers(1);
  if (!OpenSquareWindow(kSide)) return state.SkipWithError("no window of that size");
  glDepthFunc(GL_LEQUAL);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const auto draws = [] {
    for (int n = 0; n < kDraws; ++n) {
      const auto x = static_cast<float>(n * 37 % 496), y = static_cast<float>(n * 53 % 496);
      const float side = n % 2 ? 16 : 4;
      glColor3ub(static_cast<GLubyte>(n * 5), 128, 200);
      glBegin(GL_QUADS);
      glVertex2f(x, y), glVertex2f(x + side, y), glVertex2f(x + side, y + side), glVertex2f(x, y + side);
      glEnd();
    }
    glFinish();
  };
  constexpr int kRepeats = 16;
  const BestRounds best = Compare(
      state, 1.5, kRepeats,
      [&] {
        glEnable(GL_DEPTH_TEST);
        draws();
      },
      [&] {
        glDisable(GL_DEPTH_TEST);
        draws();
      },
      Timing::WithGpuModel);
  state.counters["draws_per_ms"] = kRepeats * kDraws / (1e3 * best.subject);
  glDisable(GL_DEPTH_TEST);
  vekSetGpuWorkers(0);
}

/// The same in a run of this program on the software renderer.
void DepthTestedSmallDrawsOnSoftware(benchmark::State& state) {
  RowOnSoftware(state, kDepthTestedVariable, "DepthTestedSmallDrawsHere", {"draws_per_ms"});
}

/// The demo's second frame on a board of Vorn's unified class against the same frame on Yolt, one worker each.
void VornDemoFrame(benchmark::State& state) {
  const std::filesystem::path picture =
      std::filesystem::temp_directory_path() / ("vek-bench-" + std::to_string(getpid()) + "-vorn.png");
  const EnvironmentWith vorn("VEK_ADAPTER=60:4"), yolt("VEK_ADAPTER=yolt");
  const auto frameOn = [&](const EnvironmentWith& board) {
    return [&] { return DemoSecondFrame({"--workers", "1"}, picture, board.get()); };
  };
  const DemoFrames best = BestDemoFrames(state, frameOn(vorn), frameOn(yolt));
  state.counters["ratio"] = best.subject / best.baseline;
  state.counters["at_most"] = 1.2;
  std::filesystem::remove(picture);
  if (best.failed) state.SkipWithError("the demo failed");
}

/// The vertices of the frames that the capture cache replays, and the light and texture that make every attribute
/// show: positions, normals, colours of four bytes and texture coordinates, which no frame changes.
struct RepeatedFrameData {
  explicit RepeatedFrameData(int vertices) {
    for (int v = 0; v < vertices; ++v) {
      const auto x = static_cast<float>(v % 61) / 30.5f - 1, y = static_cast<float>(v / 61 % 59) / 29.5f - 1;
      positions.insert(positions.end(), {x, y, 0});
      normals.insert(normals.end(), {0, static_cast<float>(v % 3) / 3, 1});
      colors.push_back(0xFF000000u | (0x3A1F55u * static_cast<uint32_t>(v + 3)));
      texCoords.insert(texCoords.end(), {static_cast<float>(v % 2), static_cast<float>(v % 3) / 2});
    }
    BindTwoByTwoTexture(1, {0xFFFFFFFF, 0xFF80FFFF, 0xFFFF80FF, 0xFFFFFF80});
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
  }

  /// Reads every byte of the arrays once, as a replay that hashes all of their pages must, and gives the seconds that
  /// took.
  double secondsToReadArrays() const {
    const auto start = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    const auto read = [&sum](const auto& array) { sum += vek::bench::SumWords(std::as_bytes(std::span(array))); };
    read(positions);
    read(normals);
    read(colors);
    read(texCoords);
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  /// Puts the arrays out of every cache, so that a frame reads them from memory.
  void evictArrays() const {
    const auto evict = [](const auto& array) {
      const auto* const bytes = reinterpret_cast<const char*>(array.data());
      for (size_t at = 0; at < array.size() * sizeof array[0]; at += kCacheLine) _mm_clflush(bytes + at);
    };
    evict(positions);
    evict(normals);
    evict(colors);
    evict(texCoords);
    _mm_mfence();
  }

  std::vector<float> positions, normals, texCoords;
  std::vector<uint32_t> colors;

 private:
  static constexpr size_t kCacheLine = 64;
};

/// The frame that the capture cache replays: 200 draws of 500 vertices from position, normal, colour and texture
/// arrays.
class RepeatedFrame {
 public:
  static constexpr int kDraws = 200;
  static constexpr int kVerticesPerDraw = 500;
  static constexpr int kVertices = kDraws * kVerticesPerDraw;
  static constexpr int kTimedFrames = 20;

  RepeatedFrame() {
    glVertexPointer(3, GL_FLOAT, 0, data_.positions.data());
    glNormalPointer(GL_FLOAT, 0, data_.normals.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, data_.colors.data());
    glTexCoordPointer(2, GL_FLOAT, 0, data_.texCoords.data());
    for (const GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY})
      glEnableClientState(array);
  }

  void evictArrays() const { data_.evictArrays(); }

  /// The frame begins with its colour clear, which is where the cache decides, and ends with the present.
  void draw() const {
    glClear(GL_COLOR_BUFFER_BIT);
    drawArrays();
    SwapBuffers(gDc);
  }

  /// The frame with its arrays read once where its draws begin; gives how long the read took, which is about the
  /// least that a replay that hashes every page can spend on them there.
  double drawReadingArraysFirst() const {
    glClear(GL_COLOR_BUFFER_BIT);
    const double read = data_.secondsToReadArrays();
    drawArrays();
    SwapBuffers(gDc);
    return read;
  }

 private:
  void drawArrays() const {
    for (int i = 0; i < kDraws; ++i) glDrawArrays(GL_TRIANGLES, i * kVerticesPerDraw, kVerticesPerDraw - 2);
  }

  RepeatedFrameData data_{kVertices};
};

/// The same kind of frame in immediate mode: 40 primitives of 498 vertices, each vertex given by glColor4ubv,
/// glNormal3fv, glTexCoord2fv and glVertex3fv.
class RepeatedImmediateFrame {
 public:
  static constexpr int kDraws = 40;
  static constexpr int kVerticesPerDraw = 498;
  static constexpr int kVertices = kDraws * kVerticesPerDraw;
  /// A frame is short, and the best of a few is what a busy machine leaves to chance.
  static constexpr int kTimedFrames = 100;

  void draw() const {
    glClear(GL_COLOR_BUFFER_BIT);
    drawPrimitives();
    SwapBuffers(gDc);
  }

  void drawPrimitives() const {
    for (int i = 0; i < kDraws; ++i) {
      glBegin(GL_TRIANGLES);
      for (int v = i * kVerticesPerDraw; v < (i + 1) * kVerticesPerDraw; ++v) {
        glColor4ubv(reinterpret_cast<const GLubyte*>(&data_.colors[v]));
        glNormal3fv(&data_.normals[3 * v]);
        glTexCoord2fv(&data_.texCoords[2 * v]);
        glVertex3fv(&data_.positions[3 * v]);
      }
      glEnd();
    }
  }

 private:
  RepeatedFrameData data_{kVertices};
};

/// The best time of the frame's primitives with no context current: the application's loop and the way through the
/// runtime to an entry that does nothing, which every way of drawing them pays.
template <class Frame>
double RouteAloneSeconds(const Frame& frame) {
  const HGLRC context = wglGetCurrentContext();
  wglMakeCurrent(nullptr, nullptr);
  double best = HUGE_VAL;
  for (int i = 0; i < 50; ++i) best = std::min(best, WholeSeconds([&] { frame.drawPrimitives(); }));
  wglMakeCurrent(gDc, context);
  return best;
}

/// The best driver time of a frame that only clears and presents, which a replayed frame pays as well.
double BareFrameSeconds() {
  double best = HUGE_VAL;
  for (int i = 0; i < 50; ++i)
    best = std::min(best, DriverSeconds([] {
                      glClear(GL_COLOR_BUFFER_BIT);
                      SwapBuffers(gDc);
                    }));
  return best;
}

/// In a process of its own, whose settings give the cache and its tracking mode: the best driver time of a frame, once
/// the frames have had time to reach a replay. With `arraysFromMemory` each timed frame finds its arrays in no cache.
template <class Frame>
int RunRepeatedFrames(bool arraysFromMemory = false) {
  const Frame frame;
  for (int i = 0; i < 8; ++i) frame.draw();
  double best = HUGE_VAL;
  constexpr int kFrames = Frame::kTimedFrames;
  const uint64_t readsBefore = vekHostCounter("pageMapReads");
  const auto beforeTimedFrame = [&] {
    if constexpr (requires { frame.evictArrays(); })
      if (arraysFromMemory) frame.evictArrays();
  };
  for (int i = 0; i < kFrames; ++i) {
    beforeTimedFrame();
    best = std::min(best, DriverSeconds([&] { frame.draw(); }));
  }
  const uint64_t reads = vekHostCounter("pageMapReads") - readsBefore;
  // Only after the timed frames: the read leaves the arrays in the cache for the draws that follow it.
  if constexpr (requires { frame.drawReadingArraysFirst(); }) {
    double read = HUGE_VAL;
    for (int i = 0; i < kFrames; ++i) {
      beforeTimedFrame();
      read = std::min(read, frame.drawReadingArraysFirst());
    }
    std::printf("arrays read %.9f\n", read);
  }
  glFinish();
  const bool clean = glGetError() == GL_NO_ERROR && vekHostCounter("faults") == 0;
  std::printf("frame %.9f\nreads per draw %.3f\n", clean ? best : -1.0,
              static_cast<double>(reads) / (kFrames * Frame::kDraws));
  if constexpr (requires { frame.drawPrimitives(); })
    std::printf("route %.9f\nbare %.9f\n", RouteAloneSeconds(frame), BareFrameSeconds());
  return 0;
}

/// Runs this program again with `arguments`, with `settings` as the private settings of its configuration file in a
/// root folder of its own and `more` ("NAME=value") in its environment in place of any of those names, and gives what
/// it prints, or nothing when it fails.
std::optional<std::string> OutputOfRunWith(const std::string& settings, std::vector<std::string> arguments,
                                           const std::vector<std::string>& more = {}) {
  char root[] = "/tmp/vek-bench-root-XXXXXX";
  if (!mkdtemp(root)) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(root) / "c" / "windows";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "vekogl.conf") << "<OpenGL><Private>" << settings << "</Private></OpenGL>";
  std::vector<std::string> variables = {std::string("VEK_ROOT=") + root};
  variables.insert(variables.end(), more.begin(), more.end());
  const auto isReplaced = [&](const char* each) {
    return std::any_of(variables.begin(), variables.end(), [&](const std::string& variable) {
      return std::strncmp(each, variable.c_str(), variable.find('=') + 1) == 0;
    });
  };
  for (char** e = environ; *e; ++e)
    if (!isReplaced(*e)) variables.emplace_back(*e);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  arguments.insert(arguments.begin(), std::filesystem::read_symlink("/proc/self/exe").string());
  std::optional<std::string> output = OutputOf(std::move(arguments), environment.data());
  std::filesystem::remove_all(root);
  return output;
}

/// The number that a run of this program with `settings`, `arguments` and the variables `more` prints after `label`,
/// or -1 when it fails.
double NumberFromRunWith(const std::string& settings, std::vector<std::string> arguments, const char* label,
                         const std::vector<std::string>& more = {}) {
  return NumberAfter(OutputOfRunWith(settings, std::move(arguments), more), label);
}

struct RepeatedFrameRun {
  /// Negative when the run failed.
  double seconds = -1;
  /// How often the kernel read the page map to bring page-table entries up to date, for each draw.
  double pageMapReadsPerDraw = 0;
  /// The best plain read of the frame's arrays where its draws begin; negative when the frame does not measure it.
  double arraysReadSeconds = -1;
  /// The frame's primitives with no context current, for a frame that has them apart; negative otherwise.
  double routeSeconds = -1;
  /// A frame of only its clear and present, measured with the route; negative otherwise.
  double bareSeconds = -1;
};

constexpr const char* kRepeatedFrame = "--repeated-frame";
/// A replay that hashes every page reads every byte of the arrays, so where those bytes lie decides its time, and
/// whether they last in the caches from one frame to the next depends on what else the machine runs: both sides of that
/// row read them from memory.
constexpr const char* kRepeatedFrameFromMemory = "--repeated-frame-from-memory";
constexpr const char* kRepeatedImmediateFrame = "--repeated-immediate-frame";

/// The repeated frame that `which` names, drawn with `settings` by a run of its own.
RepeatedFrameRun RepeatedFrameInARun(const std::string& settings, const char* which = kRepeatedFrame) {
  const std::optional<std::string> output = OutputOfRunWith(settings, {which});
  return {NumberAfter(output, "frame "), NumberAfter(output, "reads per draw "), NumberAfter(output, "arrays read "),
          NumberAfter(output, "route "), NumberAfter(output, "bare ")};
}

/// The repeated frame replayed by the capture cache, against the same frame drawn with the cache off.
void ReplayedFrame(benchmark::State& state, const std::string& tracking, double aim,
                   const char* which = kRepeatedFrame) {
  double bestReplayed = HUGE_VAL, bestDrawn = HUGE_VAL, bestRead = HUGE_VAL, bestRoute = HUGE_VAL, bestBare = HUGE_VAL;
  double reads = 0;
  bool failed = false;
  for (auto _ : state) {
    const RepeatedFrameRun drawnRun = RepeatedFrameInARun("", which);
    const double drawn = drawnRun.seconds;
    if (drawnRun.routeSeconds > 0) bestRoute = std::min(bestRoute, drawnRun.routeSeconds);
    if (drawnRun.bareSeconds > 0) bestBare = std::min(bestBare, drawnRun.bareSeconds);
    const RepeatedFrameRun replayed = RepeatedFrameInARun("<CaptureCacheForce>1</CaptureCacheForce>" + tracking, which);
    failed |= drawn < 0 || replayed.seconds < 0;
    bestDrawn = std::min(bestDrawn, drawn);
    bestReplayed = std::min(bestReplayed, replayed.seconds);
    if (replayed.arraysReadSeconds > 0) bestRead = std::min(bestRead, replayed.arraysReadSeconds);
    reads = replayed.pageMapReadsPerDraw;
    state.SetIterationTime(bestReplayed);
  }
  state.counters["ratio"] = bestReplayed / bestDrawn;
  state.counters["at_most"] = aim;
  // The arrays read once where the replayed frame's draws begin, against the baseline. A replay that hashes every page
  // reads them all, so its ratio stays above this.
  if (bestRead < HUGE_VAL) state.counters["arrays_read"] = bestRead / bestDrawn;
  // One read costs about a system call, which a draw cannot do without while the entries are not live.
  state.counters["page_map_reads_per_draw"] = reads;
  // What the primitives cost with entries that do nothing, against the whole frame drawn: no replay goes below it.
  if (bestRoute < HUGE_VAL) state.counters["route_alone"] = bestRoute / bestDrawn;
  // With the clear and the present that every frame makes: the least that a replay whose entries did nothing would
  // cost.
  if (bestRoute < HUGE_VAL && bestBare < HUGE_VAL)
    state.counters["route_and_bare_frame"] = (bestRoute + bestBare) / bestDrawn;
  if (failed) state.SkipWithError("a frame failed");
}

/// Every page reads as changed, so that the replay hashes every array again.
void ReplayedFrameRehashed(benchmark::State& state) {
  ReplayedFrame(state, "<TeskSpare>20</TeskSpare>", 0.5, kRepeatedFrameFromMemory);
}
/// The page tables say that nothing was written, so that the replay hashes nothing.
void ReplayedFrameFromPageTables(benchmark::State& state) { ReplayedFrame(state, "", 0.2); }
/// The immediate-mode frame, every page reading as changed, so that each vector is hashed again.
void ReplayedImmediateFrame(benchmark::State& state) {
  ReplayedFrame(state, "<TeskSpare>20</TeskSpare>", 0.75, kRepeatedImmediateFrame);
}

/// Ten thousand small state changes, of the kinds that a frame makes between its draws.
void StateBurst() {
  static constexpr GLfloat kPosition[] = {1, 2, 3, 0};
  for (int i = 0; i < 1000; ++i) {
    glColor4f(0.5f, 0.25f, static_cast<float>(i & 7) / 8, 1);
    glNormal3f(0, 0.6f, 0.8f);
    glEnable(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.25f, 0, -1);
    glLightfv(GL_LIGHT0, GL_POSITION, kPosition);
    glBindTexture(GL_TEXTURE_2D, 1);
    glBindTexture(GL_TEXTURE_2D, 2);
  }
}

/// The best of `rounds` bursts on this thread, each followed by a drain that is not timed.
double BestBurstSeconds(int rounds) {
  double best = HUGE_VAL;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    StateBurst();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    glFinish();
  }
  return best;
}

constexpr const char* kQueuedBursts = "--queued-bursts";

/// The best burst of a run of this program with the command queue forced on; negative when it fails.
double QueuedBurstSeconds(int rounds) {
  return NumberFromRunWith("<zap0>1</zap0>", {kQueuedBursts, std::to_string(rounds)}, "burst ");
}

/// The burst on a context whose commands go to a worker thread, against the same burst run directly.
void QueuedStateBurst(benchmark::State& state) {
  double bestQueued = HUGE_VAL, bestDirect = HUGE_VAL;
  for (auto _ : state) {
    bestDirect = std::min(bestDirect, BestBurstSeconds(20));
    const double queued = QueuedBurstSeconds(20);
    if (queued < 0) return state.SkipWithError("the queued run failed");
    bestQueued = std::min(bestQueued, queued);
    state.SetIterationTime(bestQueued);
  }
  state.counters["ratio"] = bestQueued / bestDirect;
  state.counters["at_most"] = 2;
}

constexpr const char* kQueuedContextFrames = "--queued-context-frames";
constexpr const char* kQueuedSwappedContextFrames = "--queued-swapped-context-frames";
constexpr int kContextFrameCount = 40;

/// One frame of a small window: a clear, a tenth of the state burst, a textured triangle and a finish, so that the
/// driver's work outweighs the GPU model's.
void SmallStateFrame(int frame) {
  glClearColor(0.1f, 0.01f * static_cast<float>(frame % 8), 0.3f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  for (int i = 0; i < 100; ++i) {
    glColor4f(0.5f, 0.25f, static_cast<float>(i & 7) / 8, 1);
    glEnable(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.25f, 0, -1);
    glBindTexture(GL_TEXTURE_2D, 1);
    glBindTexture(GL_TEXTURE_2D, 2);
  }
  glLoadIdentity();
  glBegin(GL_TRIANGLES);
  glTexCoord2f(0, 0), glVertex2f(-0.8f, -0.6f);
  glTexCoord2f(1, 0), glVertex2f(0.8f, -0.6f);
  glTexCoord2f(0, 1), glVertex2f(0, 0.8f);
  glEnd();
  glFinish();
}

/// How the frames of `ContextFrameSeconds` end: in the finish alone, or in a swap after it.
enum class FrameEnd { Finish, Swap };

void EndSmallStateFrame(int frame, FrameEnd end, HDC dc) {
  SmallStateFrame(frame);
  if (end == FrameEnd::Swap) SwapBuffers(dc);
}

/// The frames of `ContextFrames`: all its threads drawing at once, and each of them drawing alone.
struct ContextFrameTimes {
  double together = -1;
  double alone = -1;
};

/// `contexts` threads, each with a context of its own that shares nothing and a window of its own, draw their frames in
/// rounds: all at once, then each alone while the others sleep. A frame together is the time from the start to the
/// last thread's end, over the frames each draws; alone, the slowest thread's own. Each is the best of the rounds.
/// Both come from the same threads on the same processors, in one process: how fast one processor runs a context's
/// frame differs between processes and between processors of a shared machine by as much as twice, and would weigh
/// on a comparison with another run as heavily as anything that the contexts do to each other.
ContextFrameTimes ContextFrames(int contexts, FrameEnd end) {
  constexpr int kRounds = 3;
  std::vector<HDC> dcs;
  std::vector<HGLRC> made;
  for (int i = 0; i < contexts; ++i) {
    dcs.push_back(GetDC(vekCreateWindow("bench", 40 * (i % 8), 40 * (i / 8), 32, 32)));
    if (!SetWindowFormat(dcs.back())) return {};
    made.push_back(wglCreateContext(dcs.back()));
  }
  std::atomic<int> ready = 0, failed = 0;
  // Every thread sleeps on one word until a turn names it or all of them, or stops once the word is negative: a turn is
  // counted above the bits that name who draws, so that the threads of a turn together are woken by one call.
  constexpr int kWhoBits = 6, kEveryone = (1 << kWhoBits) - 1;
  if (contexts >= kEveryone) return {};
  std::atomic<int> turns = 0;
  std::vector<double> ends(contexts);
  std::chrono::steady_clock::time_point start;
  std::vector<std::thread> threads;
  for (int i = 0; i < contexts; ++i) {
    threads.emplace_back([&, i] {
      if (!wglMakeCurrent(dcs[i], made[i])) ++failed;
      GLubyte texel[4] = {200, 100, 50, 255};
      for (GLuint name : {1u, 2u}) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
      }
      glEnable(GL_TEXTURE_2D);
      for (int frame = 0; frame < 4; ++frame) EndSmallStateFrame(frame, end, dcs[i]);
      // Asleep between its turns, so that the threads still making their first frames have the processors.
      ++ready;
      ready.notify_one();
      for (int seen = 0;;) {
        turns.wait(seen);
        if ((seen = turns.load()) < 0) break;
        if (const int who = seen & kEveryone; who != kEveryone && who != i) continue;
        for (int frame = 0; frame < kContextFrameCount; ++frame) EndSmallStateFrame(frame, end, dcs[i]);
        ends[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++ready;
        ready.notify_one();
      }
      if (glGetError() != GL_NO_ERROR) ++failed;
      wglMakeCurrent(nullptr, nullptr);
    });
  }
  int done = 0;
  const auto awaitReady = [&](int count) {
    done += count;
    for (int seen; (seen = ready.load()) < done;) ready.wait(seen);
  };
  // Starts the turn of thread `who`, or of all with `kEveryone`, and returns the slowest end.
  int count = 0;
  const auto turn = [&](int who) {
    const int first = who == kEveryone ? 0 : who, last = who == kEveryone ? contexts : who + 1;
    start = std::chrono::steady_clock::now();
    turns = ++count << kWhoBits | who;
    turns.notify_all();
    awaitReady(last - first);
    return *std::max_element(ends.begin() + first, ends.begin() + last) / kContextFrameCount;
  };
  awaitReady(contexts);
  ContextFrameTimes best{HUGE_VAL, 0};
  std::vector<double> bestAlone(contexts, HUGE_VAL);
  for (int round = 0; round < kRounds; ++round) {
    best.together = std::min(best.together, turn(kEveryone));
    for (int i = 0; i < contexts; ++i) bestAlone[i] = std::min(bestAlone[i], turn(i));
  }
  turns = -1;
  turns.notify_all();
  for (std::thread& thread : threads) thread.join();
  for (const HGLRC context : made) wglDeleteContext(context);
  if (failed != 0 || vekHostCounter("faults") != 0) return {};
  best.alone = *std::max_element(bestAlone.begin(), bestAlone.end());
  return best;
}

/// The frames of `contexts` threads on the worker thread, together and alone, by a run of its own; negative when it
/// fails.
ContextFrameTimes QueuedContextFrames(int contexts, FrameEnd end = FrameEnd::Finish) {
  const char* frames = end == FrameEnd::Swap ? kQueuedSwappedContextFrames : kQueuedContextFrames;
  const std::optional<std::string> output = OutputOfRunWith("<zap0>1</zap0>", {frames, std::to_string(contexts)});
  return {NumberAfter(output, "frame "), NumberAfter(output, "alone ")};
}

/// Eight contexts' frames together against the slowest of them alone, each the best of the runs, with `apart` the
/// frames together against one context's in runs of its own, which the shared machine's processors weigh on unevenly.
struct EightAgainstOne {
  double together = HUGE_VAL, alone = HUGE_VAL, apart = HUGE_VAL;

  /// False when a run failed.
  bool add(FrameEnd end) {
    const ContextFrameTimes eight = QueuedContextFrames(8, end);
    const double one = QueuedContextFrames(1, end).together;
    if (eight.together <= 0 || eight.alone <= 0 || one <= 0) return false;
    together = std::min(together, eight.together);
    alone = std::min(alone, eight.alone);
    apart = std::min(apart, one);
    return true;
  }
  void report(benchmark::State& state) const {
    state.counters["ratio"] = together / alone;
    state.counters["apart"] = together / apart;
  }
};

/// Processor work that no other thread shares: `rounds` steps of a generator.
void PlainWork(int rounds) {
  uint32_t x = 1;
  for (int i = 0; i < rounds; ++i) x = x * 1664525u + 1013904223u;
  benchmark::DoNotOptimize(x);
}

/// The frame of `pairs` pairs of threads that hand a frame to each other as a context and its worker do, with none of
/// the driver: one works `rounds`, wakes the other and sleeps until it has worked as long. What eight pairs take over
/// one is what the machine, busy as it is now, gives any such pair of threads, and so the bound of the queued row.
double HandedFrameSeconds(int pairs, int rounds) {
  std::vector<std::atomic<int>> turns(pairs);
  std::vector<double> ends(pairs);
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < pairs; ++i) {
    std::atomic<int>& turn = turns[i];
    threads.emplace_back([&, i] {
      for (int frame = 0; frame < kContextFrameCount; ++frame) {
        PlainWork(rounds);
        turn = 1;
        turn.notify_one();
        turn.wait(1);
      }
      ends[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      turn = 2;
      turn.notify_one();
    });
    threads.emplace_back([&] {
      for (turn.wait(0); turn != 2; turn.wait(0)) {
        PlainWork(rounds);
        turn = 0;
        turn.notify_one();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return *std::max_element(ends.begin(), ends.end()) / kContextFrameCount;
}

/// Eight application threads and their eight workers want about eight processors.
double EightContextsAim() {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  return processors >= 8 ? 1.5 : 1.5 * 8 / processors;
}

/// Eight contexts that share nothing, each with its commands on a worker thread of its own, against one, per frame:
/// the eight drawing at once against the slowest of them drawing alone, in the same run. They have no objects in
/// common, so with a processor for each they wait on nothing of each other's. Beside it, `machine` is the same ratio
/// for pairs of plain threads that hand each frame over alike, each side working about half of one context's frame: a
/// ratio near it is the machine's load, not the driver's.
void EightQueuedContextsFrame(benchmark::State& state) {
  constexpr int kRounds = 1 << 16;
  const auto calibration = std::chrono::steady_clock::now();
  PlainWork(kRounds);
  const double roundSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - calibration).count() / kRounds;
  EightAgainstOne frames;
  double bestPlainOne = HUGE_VAL, bestPlainEight = HUGE_VAL;
  for (auto _ : state) {
    if (!frames.add(FrameEnd::Finish)) return state.SkipWithError("a run failed");
    const int rounds = static_cast<int>(std::min(1e7, frames.alone / 2 / std::max(roundSeconds, 1e-12)));
    bestPlainOne = std::min(bestPlainOne, HandedFrameSeconds(1, rounds));
    bestPlainEight = std::min(bestPlainEight, HandedFrameSeconds(8, rounds));
    state.SetIterationTime(frames.together);
  }
  frames.report(state);
  state.counters["machine"] = bestPlainEight / bestPlainOne;
  state.counters["at_most"] = EightContextsAim();
}

/// The frames of `EightQueuedContextsFrame`, each ended by a swap of its context's own window, eight against one. Each
/// worker presents its frame while its application thread waits for it, with the driver's entry lock let go; what the
/// eight have in common is the screen that every window's present copies into.
void EightQueuedContextsSwapping(benchmark::State& state) {
  EightAgainstOne frames;
  for (auto _ : state) {
    if (!frames.add(FrameEnd::Swap)) return state.SkipWithError("a run failed");
    state.SetIterationTime(frames.together);
  }
  frames.report(state);
  state.counters["at_most"] = EightContextsAim();
}

constexpr const char* kFlushingDraws = "--flushing-draws";
constexpr int kFlushingDrawCount = 20000;

/// One triangle from client memory `count` times, each after `before(i)`: the best of `rounds`, without the GPU model's
/// time.
template <class Before>
double BestTriangleDrawSeconds(int rounds, int count, Before before) {
  static constexpr GLfloat kTriangle[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  glVertexPointer(3, GL_FLOAT, 0, kTriangle);
  glEnableClientState(GL_VERTEX_ARRAY);
  double best = HUGE_VAL;
  for (int round = 0; round < rounds; ++round) {
    best = std::min(best, DriverSeconds([&] {
                      for (int i = 0; i < count; ++i) {
                        before(i);
                        glDrawArrays(GL_TRIANGLES, 0, 3);
                      }
                    }));
    glFinish();
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  const bool clean = glGetError() == GL_NO_ERROR && vekHostCounter("faults") == 0;
  return clean ? best : -1;
}

/// So many draws that they fill the command buffer and flush it again and again.
double BestFlushingDrawSeconds(int rounds) {
  return BestTriangleDrawSeconds(rounds, kFlushingDrawCount, [](int) {});
}

/// The best figure of `subject` against the best of `baseline` over the iterations. Each side is a run in a process of
/// its own that gives its figure, or a negative one when it fails.
template <class Subject, class Baseline>
void CompareRunFigures(benchmark::State& state, double aim, Subject subject, Baseline baseline,
                       const char* failure = "a run failed") {
  double bestSubject = HUGE_VAL, bestBaseline = HUGE_VAL;
  for (auto _ : state) {
    const double baselineFigure = baseline();
    const double subjectFigure = subject();
    if (baselineFigure < 0 || subjectFigure < 0) return state.SkipWithError(failure);
    bestBaseline = std::min(bestBaseline, baselineFigure);
    bestSubject = std::min(bestSubject, subjectFigure);
    state.SetIterationTime(bestSubject);
  }
  state.counters["ratio"] = bestSubject / bestBaseline;
  state.counters["at_most"] = aim;
}

/// A figure of a run with `settings` against the same figure of a run with `baselineSettings`, each in a process of its
/// own, since the driver reads its settings once a process.
void CompareRuns(benchmark::State& state, double aim, const std::vector<std::string>& arguments, const char* label,
                 const std::string& settings, const std::string& baselineSettings = "") {
  CompareRunFigures(
      state, aim, [&] { return NumberFromRunWith(settings, arguments, label); },
      [&] { return NumberFromRunWith(baselineSettings, arguments, label); });
}

/// The draws through the alternative kernel interface, against the same through the escape interface.
void AlternativeKernelInterfaceDraws(benchmark::State& state) {
  CompareRuns(state, 1.5, {kFlushingDraws, "5"}, "draws ",
              "<AlternativeKernelInterface>1</AlternativeKernelInterface>");
}

constexpr const char* kLoopedShaderDraws = "--looped-shader-draws";
constexpr int kLoopedShaderDrawCount = 512;

/// Draws of a small vertex shader whose body runs in a loop that turns once, a uniform changed before each: the best
/// of `rounds` with the GPU model's time, since a loop that the unit runs too often costs there.
double BestLoopedShaderDrawSeconds(int rounds) {
  const std::string source =
      "uniform vec4 offset; void main() { vec4 p = gl_Vertex;"
      "  for (int i = 0; i < 1; ++i) p += offset;"
      "  gl_Position = gl_ModelViewProjectionMatrix * p; gl_FrontColor = gl_Color; }";
  const char* text = source.c_str();
  const GLuint shader = Proc<PFNGLCREATESHADERPROC>("glCreateShader")(GL_VERTEX_SHADER);
  const GLuint program = Proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram")();
  Proc<PFNGLSHADERSOURCEPROC>("glShaderSource")(shader, 1, &text, nullptr);
  Proc<PFNGLCOMPILESHADERPROC>("glCompileShader")(shader);
  Proc<PFNGLATTACHSHADERPROC>("glAttachShader")(program, shader);
  Proc<PFNGLLINKPROGRAMPROC>("glLinkProgram")(program);
  Proc<PFNGLUSEPROGRAMPROC>("glUseProgram")(program);
  const GLint offset = Proc<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation")(program, "offset");
  const auto setOffset = Proc<PFNGLUNIFORM4FPROC>("glUniform4f");
  static constexpr GLfloat kTriangle[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
  glVertexPointer(3, GL_FLOAT, 0, kTriangle);
  glEnableClientState(GL_VERTEX_ARRAY);
  const auto draws = [&] {
    for (int i = 0; i < kLoopedShaderDrawCount; ++i) {
      setOffset(offset, 0.01f * static_cast<float>(i % 8), 0, 0, 0);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glFinish();
  };
  draws();
  double best = HUGE_VAL;
  for (int round = 0; round < rounds; ++round) best = std::min(best, WholeSeconds(draws));
  glDisableClientState(GL_VERTEX_ARRAY);
  Proc<PFNGLUSEPROGRAMPROC>("glUseProgram")(0);
  Proc<PFNGLDELETESHADERPROC>("glDeleteShader")(shader);
  Proc<PFNGLDELETEPROGRAMPROC>("glDeleteProgram")(program);
  const bool clean = glGetError() == GL_NO_ERROR && vekHostCounter("faults") == 0;
  return clean ? best : -1;
}

/// The looped shader's draws on a chip of each Vorn class, against the same draws on Yolt, each in a run of its own,
/// since the driver picks its adapter once a process. The ratio is the slowest class's.
void LoopedVertexShaderOnVorn(benchmark::State& state) {
  constexpr const char* kVornClasses[] = {"44:0", "56:1", "60:4"};
  const std::vector<std::string> arguments = {kLoopedShaderDraws, "3"};
  const auto secondsOn = [&](const std::string& adapter) {
    return NumberFromRunWith("", arguments, "draws ", {"VEK_ADAPTER=" + adapter});
  };
  double bestYolt = HUGE_VAL;
  std::vector<double> bestVorn(std::size(kVornClasses), HUGE_VAL);
  for (auto _ : state) {
    const double yolt = secondsOn("yolt");
    if (yolt <= 0) return state.SkipWithError("the run on Yolt failed");
    bestYolt = std::min(bestYolt, yolt);
    for (size_t i = 0; i < bestVorn.size(); ++i) {
      const double vorn = secondsOn(kVornClasses[i]);
      if (vorn < 0) return state.SkipWithError("a run on Vorn failed");
      bestVorn[i] = std::min(bestVorn[i], vorn);
    }
    state.SetIterationTime(*std::max_element(bestVorn.begin(), bestVorn.end()));
  }
  for (size_t i = 0; i < bestVorn.size(); ++i) state.counters[kVornClasses[i]] = bestVorn[i] / bestYolt;
  state.counters["ratio"] = *std::max_element(bestVorn.begin(), bestVorn.end()) / bestYolt;
  state.counters["at_most"] = 2;
}

constexpr const char* kSmallWindowFrames = "--small-window-frames";
constexpr int kSmallWindowFrameCount = 30;

/// Frames of a 128 x 96 window, each cleared, given a triangle, swapped and finished: the best of `rounds`, with the
/// GPU model's time.
double BestSmallWindowFrameSeconds(int rounds) {
  const HDC dc = GetDC(vekCreateWindow("bench", 40, 30, 128, 96));
  if (!SetWindowFormat(dc) || !wglMakeCurrent(dc, wglGetCurrentContext())) return -1;
  const auto frames = [dc] {
    for (int i = 0; i < kSmallWindowFrameCount; ++i) {
      glClearColor(0.1f, 0.01f * static_cast<float>(i % 8), 0.3f, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glBegin(GL_TRIANGLES);
      glColor3f(1, 0, 0), glVertex2f(-0.8f, -0.6f);
      glColor3f(0, 1, 0), glVertex2f(0.8f, -0.6f);
      glColor3f(0, 0, 1), glVertex2f(0, 0.8f);
      glEnd();
      SwapBuffers(dc);
      glFinish();
    }
  };
  frames();
  double best = HUGE_VAL;
  for (int round = 0; round < rounds; ++round) best = std::min(best, WholeSeconds(frames) / kSmallWindowFrameCount);
  const bool clean = glGetError() == GL_NO_ERROR && vekHostCounter("faults") == 0;
  return clean ? best : -1;
}

/// The small window's frame on a board of two linked GPUs, with the frames shared between them and without, against
/// the same frame on one GPU; each in a run of its own, since the driver picks its adapter once a process, and each GPU
/// model drawing on one thread, so that the load of the machine weighs alike on all three. The ratio is the slower
/// one's.
void SmallWindowFrameOnLinkedGpus(benchmark::State& state) {
  const std::vector<std::string> arguments = {kSmallWindowFrames, "10"};
  const std::string kShared = "<MultiGpuEnable>1</MultiGpuEnable><MultiGpuCombine>1</MultiGpuCombine>";
  const auto secondsOn = [&](const char* adapter, const std::string& settings) {
    return NumberFromRunWith(settings, arguments, "frame ",
                             {std::string("VEK_ADAPTER=") + adapter, "VEK_GPU_WORKERS=1"});
  };
  double bestOne = HUGE_VAL, bestShared = HUGE_VAL, bestFirstOnly = HUGE_VAL;
  for (auto _ : state) {
    const double one = secondsOn("yolt", "");
    const double shared = secondsOn("yolt*2", kShared);
    const double firstOnly = secondsOn("yolt*2", "");
    if (one < 0 || shared < 0 || firstOnly < 0) return state.SkipWithError("a run failed");
    bestOne = std::min(bestOne, one);
    bestShared = std::min(bestShared, shared);
    bestFirstOnly = std::min(bestFirstOnly, firstOnly);
    state.SetIterationTime(std::max(bestShared, bestFirstOnly));
  }
  state.counters["shared"] = bestShared / bestOne;
  state.counters["first_gpu_only"] = bestFirstOnly / bestOne;
  state.counters["ratio"] = std::max(bestShared, bestFirstOnly) / bestOne;
  state.counters["at_most"] = 1.5;
}

constexpr const char* kSwapsAndReads = "--swaps-and-reads";
constexpr int kSwapsAndReadsCount = 20;

/// The driver's own draws of a 512 x 384 window: its clear and swap, and a read of the whole of it as the window holds
/// its bytes, each the best of `rounds` with the GPU model's time. Prints both, or nothing when the driver failed.
bool PrintSwapAndReadSeconds(int rounds) {
  constexpr int kWidth = 512, kHeight = 384;
  const HDC dc = GetDC(vekCreateWindow("bench", 0, 0, kWidth, kHeight));
  if (!SetWindowFormat(dc) || !wglMakeCurrent(dc, wglGetCurrentContext())) return false;
  std::vector<unsigned char> pixels(size_t{kWidth} * kHeight * 4);
  glClearColor(0.25f, 0.5f, 0.75f, 1);
  const auto swaps = [dc] {
    for (int i = 0; i < kSwapsAndReadsCount; ++i) {
      glClear(GL_COLOR_BUFFER_BIT);
      SwapBuffers(dc);
    }
    glFinish();
  };
  const auto reads = [&] {
    for (int i = 0; i < kSwapsAndReadsCount; ++i)
      glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  };
  swaps();
  glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
  reads();
  double bestSwap = HUGE_VAL, bestRead = HUGE_VAL;
  for (int round = 0; round < rounds; ++round) {
    bestSwap = std::min(bestSwap, WholeSeconds(swaps) / kSwapsAndReadsCount);
    bestRead = std::min(bestRead, WholeSeconds(reads) / kSwapsAndReadsCount);
  }
  if (glGetError() != GL_NO_ERROR || vekHostCounter("faults") != 0) return false;
  std::printf("swap %.9f\nread %.9f\n", bestSwap, bestRead);
  return true;
}

/// The clear and swap and the whole-window read with the vertices of every draw transformed by the processor, against
/// the same with the GPU's: the GPU fills the driver's rectangles and moves its copies as blocks on either road. Each
/// side in a run of its own, since the driver reads its settings once a process, and the GPU model on one thread. The
/// ratio is the slower one's.
void SwapAndReadOnProcessorVertices(benchmark::State& state) {
  const std::vector<std::string> arguments = {kSwapsAndReads, "5"};
  const std::vector<std::string> oneWorker = {"VEK_GPU_WORKERS=1"};
  double best[2][2] = {{HUGE_VAL, HUGE_VAL}, {HUGE_VAL, HUGE_VAL}};
  for (auto _ : state) {
    for (const int processor : {0, 1}) {
      const std::optional<std::string> output =
          OutputOfRunWith(processor ? "<SoftVAP>1</SoftVAP>" : "", arguments, oneWorker);
      const double swap = NumberAfter(output, "swap "), read = NumberAfter(output, "read ");
      if (swap <= 0 || read <= 0) return state.SkipWithError("a run failed");
      best[processor][0] = std::min(best[processor][0], swap);
      best[processor][1] = std::min(best[processor][1], read);
    }
    state.SetIterationTime(best[1][0]);
  }
  state.counters["clear_and_swap"] = best[1][0] / best[0][0];
  state.counters["read"] = best[1][1] / best[0][1];
  state.counters["ratio"] = std::max(best[1][0] / best[0][0], best[1][1] / best[0][1]);
  state.counters["at_most"] = 1.5;
}

constexpr const char* kFramebufferSwitches = "--framebuffer-switches";
constexpr const char* kDepthFramebufferSwitches = "--depth-framebuffer-switches";
constexpr int kSwitchesPerFrame = 64;

/// Frames of a 128 x 96 window that draw a small quad after each switch between two framebuffer objects, each drawing
/// into a 128 by 128 texture, and the window, as a frame that renders into textures now and then does; each swapped
/// and finished. With `depth`, each object has a depth and stencil renderbuffer too, and the quads are depth-tested.
/// Gives the best of `rounds` in seconds a switch, with the GPU model's time; negative where the last frame's textures
/// do not hold their quads.
double BestFramebufferSwitchSeconds(int rounds, bool depth) {
  const HDC dc = GetDC(vekCreateWindow("bench", 40, 30, 128, 96));
  if (!SetWindowFormat(dc) || !wglMakeCurrent(dc, wglGetCurrentContext())) return -1;
  glViewport(0, 0, 128, 96);
  const auto bind = Proc<PFNGLBINDFRAMEBUFFEREXTPROC>("glBindFramebufferEXT");
  GLuint textures[2] = {}, framebuffers[2] = {}, depths[2] = {};
  glGenTextures(2, textures);
  Proc<PFNGLGENFRAMEBUFFERSEXTPROC>("glGenFramebuffersEXT")(2, framebuffers);
  if (depth) Proc<PFNGLGENRENDERBUFFERSEXTPROC>("glGenRenderbuffersEXT")(2, depths);
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    bind(GL_FRAMEBUFFER_EXT, framebuffers[i]);
    Proc<PFNGLFRAMEBUFFERTEXTURE2DEXTPROC>("glFramebufferTexture2DEXT")(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                                                        GL_TEXTURE_2D, textures[i], 0);
    if (depth) {
      Proc<PFNGLBINDRENDERBUFFEREXTPROC>("glBindRenderbufferEXT")(GL_RENDERBUFFER_EXT, depths[i]);
      Proc<PFNGLRENDERBUFFERSTORAGEEXTPROC>("glRenderbufferStorageEXT")(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT,
                                                                        128, 128);
      for (const GLenum point : {GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT})
        Proc<PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC>("glFramebufferRenderbufferEXT")(GL_FRAMEBUFFER_EXT, point,
                                                                                  GL_RENDERBUFFER_EXT, depths[i]);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  bind(GL_FRAMEBUFFER_EXT, 0);
  if (depth) {
    // Each frame draws its quads where the last did, and they pass.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
  }
  const auto frames = [&] {
    for (int i = 0; i < kSwitchesPerFrame; ++i) {
      bind(GL_FRAMEBUFFER_EXT, i % 3 == 2 ? 0 : framebuffers[i % 3]);
      const float x = static_cast<float>(i % 8) / 4 - 1, y = static_cast<float>(i / 8) / 4 - 1;
      glColor3f(0, 1, 0);
      glRectf(x, y, x + 0.25f, y + 0.25f);
    }
    bind(GL_FRAMEBUFFER_EXT, 0);
    SwapBuffers(dc);
    glFinish();
  };
  frames();
  double best = HUGE_VAL;
  for (int round = 0; round < rounds; ++round) best = std::min(best, WholeSeconds(frames) / kSwitchesPerFrame);
  // The middle of the first quad of each texture, as the GPU of the frame after the last holds it.
  bool held = true;
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> texels(128 * 128 * 4);
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    const uint8_t* texel = &texels[(6 * 128 + 16 * i + 8) * 4];
    held = held && texel[0] == 0 && texel[1] == 255 && texel[2] == 0;
  }

  glDeleteTextures(2, textures);
  if (depth) {
    Proc<PFNGLDELETERENDERBUFFERSEXTPROC>("glDeleteRenderbuffersEXT")(2, depths);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  }
  const bool clean = held && glGetError() == GL_NO_ERROR && vekHostCounter("faults") == 0;
  return clean ? best : -1;
}

/// A switch of framebuffer objects for each draw on a board of two linked GPUs that take turns at the frames, against
/// the same on one GPU, each in a run of its own with the GPU model on one thread. What a framebuffer object drew goes
/// to the other GPU once a frame, not at each switch.
void CompareFramebufferSwitches(benchmark::State& state, const char* switches, double atMost) {
  const std::vector<std::string> arguments = {switches, "10"};
  const auto secondsOn = [&](const char* adapter, const std::string& settings) {
    return NumberFromRunWith(settings, arguments, "switch ",
                             {std::string("VEK_ADAPTER=") + adapter, "VEK_GPU_WORKERS=1"});
  };
  double bestOne = HUGE_VAL, bestLinked = HUGE_VAL;
  for (auto _ : state) {
    const double one = secondsOn("yolt", "");
    const double linked = secondsOn("yolt*2", "<MultiGpuEnable>1</MultiGpuEnable><MultiGpuCombine>1</MultiGpuCombine>");
    if (one < 0 || linked < 0) return state.SkipWithError("a run failed");
    bestOne = std::min(bestOne, one);
    bestLinked = std::min(bestLinked, linked);
    state.SetIterationTime(bestLinked);
  }
  state.counters["ratio"] = bestLinked / bestOne;
  state.counters["at_most"] = atMost;
}

void FramebufferSwitchOnLinkedGpus(benchmark::State& state) {
  CompareFramebufferSwitches(state, kFramebufferSwitches, 2.5);
}

/// The same with a depth and stencil image in each framebuffer object, which the quads are tested against. Each frame
/// carries both depth images to the other GPU once, through system memory, each in three draws of the whole image,
/// against 64 quads of 16 by 12 pixels: the frame's carries, not its switches, set the ratio.
void FramebufferSwitchWithDepthOnLinkedGpus(benchmark::State& state) {
  CompareFramebufferSwitches(state, kDepthFramebufferSwitches, 8);
}

constexpr const char* kDepthFuncDraws = "--depth-func-draws";
constexpr int kDepthFuncDrawCount = 5000;

/// Each draw after a change of the depth function, with depth test and culling on.
double BestDepthFuncDrawSeconds(int rounds) {
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  return BestTriangleDrawSeconds(rounds, kDepthFuncDrawCount,
                                 [](int i) { glDepthFunc(i % 2 == 0 ? GL_LEQUAL : GL_LESS); });
}

/// The same draws with the depth, cull and polygon-mode shims standing in their entries but forcing nothing, against
/// the draws without overrides. Both run the same instructions to within a thousandth, but the best round of one
/// process differs from another's by up to a half, so each side keeps its best of eight processes.
void InstalledOverrideShims(benchmark::State& state) {
  CompareRuns(state, 1.2, {kDepthFuncDraws, "5"}, "draws ",
              "<DepthFunc><Enable>1</Enable></DepthFunc><CullMode><Enable>1</Enable></CullMode>"
              "<PolygonMode><Enable>1</Enable></PolygonMode>");
}

constexpr const char* kEngineDraws = "--engine-draws";
constexpr int kEngineDrawCount = 5000;

/// 300 indices from client memory, drawn again and again with nothing changed between the draws: the best of
/// `rounds`, without the GPU model's time.
double BestClientIndexDrawSeconds(int rounds) {
  static constexpr GLfloat kVertices[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0, -1, 1, 0};
  static const std::vector<GLushort> kIndices = [] {
    std::vector<GLushort> indices(300);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<GLushort>(i % 3 == 0 ? 0 : i % 3 + i / 3 % 2);
    return indices;
  }();
  glVertexPointer(3, GL_FLOAT, 0, kVertices);
  glEnableClientState(GL_VERTEX_ARRAY);
  double best = HUGE_VAL;
  for (int round = 0; round < rounds; ++round) {
    best = std::min(best, DriverSeconds([&] {
                      for (int i = 0; i < kEngineDrawCount; ++i)
                        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(kIndices.size()), GL_UNSIGNED_SHORT,
                                       kIndices.data());
                    }));
    glFinish();
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  return glGetError() == GL_NO_ERROR && vekHostCounter("faults") == 0 ? best : -1;
}

/// Whether this process draws as the first engine game: its clear colour has no alpha.
bool DrawsAsTheEngine() {
  glClearColor(0, 0, 0, 1);
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  return clear[3] == 0.0f;
}

/// The draws of the first engine game, whose hook stands in glDrawElements, against the same draws of an application
/// without behaviours; each in a process of its own, which tells whether it drew as the game.
void EngineDrawElements(benchmark::State& state) {
  const std::string game =
      "<TeskAPOverwriteEnable>1</TeskAPOverwriteEnable><TeskAPOverwriteString>doom3.exe</TeskAPOverwriteString>";
  // The seconds of the draws of a run that drew as the game or not, as `engine` says; negative for any other run.
  const auto drawSeconds = [](const std::string& settings, double engine) {
    const std::optional<std::string> output = OutputOfRunWith(settings, {kEngineDraws, "5"});
    return NumberAfter(output, "engine ") == engine ? NumberAfter(output, "draws ") : -1.0;
  };
  CompareRunFigures(
      state, 1.5, [&] { return drawSeconds(game, 1); }, [&] { return drawSeconds("", 0); },
      "a run failed or did not draw as the application that it was meant to be");
}

constexpr const char* kFramesWithSlowTool = "--frames-with-slow-tool";
constexpr auto kSlowToolSpan = std::chrono::seconds(3);

/// Turns the counter server on for a driver that is not loaded yet, in the root that the run was given.
bool ServeThePerformanceTool() {
  const char* root = std::getenv("VEK_ROOT");
  if (!root) return false;
  std::ofstream(std::filesystem::path(root) / std::string(vek::platform::kRegistryFileName))
      << "[HKLM\\SOFTWARE\\VEK\\Developer Tools\\Tools\\Mervat]\nactivateGLMervat = dword:1\n"
         "activateGLhw = dword:1\n";
  return true;
}

/// A counter-server request: the magic, the code and the length of what follows, in the 80 bytes the server reads.
std::vector<std::byte> CounterRequest(uint32_t code, uint32_t announced) {
  std::vector<std::byte> bytes(80);
  std::memcpy(bytes.data(), "xjMess", 7);
  for (int i = 0; i < 4; ++i) {
    bytes[56 + i] = std::byte(code >> (8 * i));
    bytes[60 + i] = std::byte(announced >> (8 * i));
  }
  return bytes;
}

/// Frames of a small clear, for a few seconds, with or without a tool that announces a payload and then sends it a
/// byte every 40 ms; prints the mean time of a frame.
int FramesWithSlowTool(bool slowTool) {
  const auto frame = [] {
    glClear(GL_COLOR_BUFFER_BIT);
    SwapBuffers(gDc);
  };
  frame();
  vek::platform::Socket tool;
  std::atomic<bool> stop = false;
  std::thread trickle;
  if (slowTool) {
    tool = vek::platform::Socket::Connect(40500);
    const auto send = [&](std::span<const std::byte> bytes) {
      while (!bytes.empty() && tool.waitWritable(std::chrono::seconds(1)) == vek::platform::SocketWait::Ready) {
        const std::optional<size_t> sent = tool.send(bytes);
        if (!sent) return false;
        bytes = bytes.subspan(*sent);
      }
      return bytes.empty();
    };
    if (!send(CounterRequest(1, 0)) || !send(CounterRequest(2, 1000))) return 1;
    trickle = std::thread([&, send] {
      const std::byte byte{7};
      while (!stop && send({&byte, 1})) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    });
  }
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  for (; std::chrono::steady_clock::now() - start < kSlowToolSpan; ++frames) frame();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  stop = true;
  if (trickle.joinable()) trickle.join();
  std::printf("frame %.9f\n", elapsed.count() / frames);
  return glGetError() == GL_NO_ERROR ? 0 : 1;
}

/// A frame's mean time while a tool trickles its message to the counter server, against the same frames with no tool:
/// the servers give up on a tool that cannot finish within their time for a frame, and the frames go on.
void FrameWithASlowTool(benchmark::State& state) {
  // Ports of their own, apart from those of anything else on this machine.
  const std::string ports = "VEK_PORT_OFFSET=" + std::to_string(1000 + getpid() % 20000);
  const auto frameSeconds = [&](const char* slowTool) {
    return NumberFromRunWith("", {kFramesWithSlowTool, slowTool}, "frame ", {ports});
  };
  CompareRunFigures(
      state, 1.5, [&] { return frameSeconds("1"); }, [&] { return frameSeconds("0"); });
}

constexpr const char* kFarPoints = "--far-points";
constexpr GLsizei kFarPointCount = 65536;

// Transform, the normal, two lights (the first with a specular term from its half vector) and the texture matrix.
constexpr const char* kLitVertexShader = R"(uniform vec3 light0, light1;
void main() {
  gl_Position = ftransform();
  vec3 n = normalize(gl_NormalMatrix * gl_Normal);
  vec3 e = vec3(gl_ModelViewMatrix * gl_Vertex);
  float d0 = max(dot(n, light0), 0.0);
  vec3 h = normalize(light0 - e);
  float s = max(dot(n, h), 0.0);
  s = s * s;
  s = s * s;
  s = s * s;
  float d1 = max(dot(n, light1), 0.0);
  gl_FrontColor = clamp(vec4(0.2) + d0 * vec4(0.5) + s * vec4(0.3) + d1 * vec4(0.4), 0.0, 1.0);
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  gl_FogFragCoord = e.z;
})";

/// 65,536 points that all lie beyond the far plane, drawn through the lit program: the best of `rounds` draws, as the
/// driver's own time and as the GPU model's execution time.
void FarPointRounds(int rounds) {
  std::vector<GLfloat> positions(3 * kFarPointCount), normals(3 * kFarPointCount), coordinates(2 * kFarPointCount);
  for (GLsizei i = 0; i < kFarPointCount; ++i) {
    positions[3 * i] = std::sin(0.001f * static_cast<float>(i));
    positions[3 * i + 1] = std::cos(0.002f * static_cast<float>(i));
    positions[3 * i + 2] = -5.0f;
    normals[3 * i] = 0.3f, normals[3 * i + 1] = 0.4f, normals[3 * i + 2] = 0.866f;
    coordinates[2 * i] = 0.5f, coordinates[2 * i + 1] = 0.25f;
  }
  const char* text = kLitVertexShader;
  const GLuint shader = Proc<PFNGLCREATESHADERPROC>("glCreateShader")(GL_VERTEX_SHADER);
  const GLuint program = Proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram")();
  Proc<PFNGLSHADERSOURCEPROC>("glShaderSource")(shader, 1, &text, nullptr);
  Proc<PFNGLCOMPILESHADERPROC>("glCompileShader")(shader);
  Proc<PFNGLATTACHSHADERPROC>("glAttachShader")(program, shader);
  Proc<PFNGLLINKPROGRAMPROC>("glLinkProgram")(program);
  Proc<PFNGLUSEPROGRAMPROC>("glUseProgram")(program);
  glMatrixMode(GL_PROJECTION);
  glOrtho(-1, 1, -1, 1, -1, 1);
  glVertexPointer(3, GL_FLOAT, 0, positions.data());
  glNormalPointer(GL_FLOAT, 0, normals.data());
  glTexCoordPointer(2, GL_FLOAT, 0, coordinates.data());
  for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY}) glEnableClientState(array);
  double driver = HUGE_VAL, gpu = HUGE_VAL;
  for (int round = 0; round < rounds; ++round) {
    const uint64_t before = vekHostCounter("executionNanoseconds");
    driver = std::min(driver, DriverSeconds([] {
                        glDrawArrays(GL_POINTS, 0, kFarPointCount);
                        glFinish();
                      }));
    gpu = std::min(gpu, 1e-9 * static_cast<double>(vekHostCounter("executionNanoseconds") - before));
  }
  const bool clean = glGetError() == GL_NO_ERROR && vekHostCounter("faults") == 0;
  std::printf("driver %.9f\ngpu %.9f\n", clean ? driver : -1.0, clean ? gpu : -1.0);
}

/// The driver's time for the far points with the processor's vertices, against the GPU model's execution time for
/// the same draw without them; each in a run of its own, since the driver reads its settings once a process.
void FarPointsOnTheProcessor(benchmark::State& state) {
  const std::vector<std::string> arguments = {kFarPoints, "3"};
  CompareRunFigures(
      state, 1, [&] { return NumberFromRunWith("<SoftVAP>1</SoftVAP>", arguments, "driver "); },
      [&] {
        // A time of nothing is a failed run too, as the ratio divides by it.
        const double gpu = NumberFromRunWith("", arguments, "gpu ");
        return gpu > 0 ? gpu : -1.0;
      });
}

constexpr const char* kContextLives = "--context-lives";

/// An assembly vertex program that the serial makes unlike any before it, so that each life compiles its own.
std::string LifeVertexProgram(int serial) {
  return "!!ARBvp1.0\nPARAM s = {" + std::to_string(serial) +
         ", 0, 0, 1};\nTEMP t;\nMUL t, vertex.position, s.w;\nMOV result.position, t;\n"
         "MAD result.color, vertex.color, s.w, s.y;\nEND\n";
}

std::string LifeVertexShader(int serial) {
  return "void main() {\n  gl_Position = ftransform() * " + std::to_string(1 + serial % 7) + ".0 / " +
         std::to_string(1 + serial % 7) + ".0;\n  gl_FrontColor = gl_Color + vec4(" + std::to_string(serial) +
         ".0 * 0.0);\n}\n";
}

/// A window and a context from their making to their end, as an application that opens and closes views lives
/// them: a clear and a swap, an assembly vertex program and a GLSL program each made, drawn with and deleted.
void LiveOnce(int serial) {
  const HWND window = vekCreateWindow("lives", 0, 0, 32, 32);
  const HDC dc = GetDC(window);
  const HGLRC context = SetWindowFormat(dc) ? wglCreateContext(dc) : nullptr;
  if (context && wglMakeCurrent(dc, context)) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers(dc);
    const std::string text = LifeVertexProgram(serial);
    GLuint name = 0;
    Proc<PFNGLGENPROGRAMSARBPROC>("glGenProgramsARB")(1, &name);
    Proc<PFNGLBINDPROGRAMARBPROC>("glBindProgramARB")(GL_VERTEX_PROGRAM_ARB, name);
    Proc<PFNGLPROGRAMSTRINGARBPROC>("glProgramStringARB")(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                                                          static_cast<GLsizei>(text.size()), text.c_str());
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    Proc<PFNGLDELETEPROGRAMSARBPROC>("glDeleteProgramsARB")(1, &name);
    LinkAndDraw(GL_VERTEX_SHADER, LifeVertexShader(serial));
    glFinish();
    wglMakeCurrent(nullptr, nullptr);
  }
  if (context) wglDeleteContext(context);
  ReleaseDC(window, dc);
  vekDestroyWindow(window);
}

/// The lives at each end of a run that are compared.
constexpr int kLifeWindow = 500;

/// `lives` lives in a row: the time of the first and the last `kLifeWindow`, and the resident memory after each.
int ContextLives(int lives) {
  double first = 0, last = 0, residentFirst = 0;
  for (int life = 0; life < lives; ++life) {
    const double seconds = WholeSeconds([life] { LiveOnce(life); });
    if (life < kLifeWindow) first += seconds;
    if (life >= lives - kLifeWindow) last += seconds;
    if (life == kLifeWindow - 1) residentFirst = ResidentMegabytes();
  }
  std::printf("first %.9f\nlast %.9f\nresident first %.3f\nresident last %.3f\n", first, last, residentFirst,
              ResidentMegabytes());
  return vekHostCounter("faults") == 0 ? 0 : 1;
}

/// 3,000 lives of a window, a context and their programs: the last 500 against the first 500, which must cost the
/// same, on the GPU's vertices and on the processor's, whose contexts make code of their own. Each road in a run of
/// its own, so that the memory that it leaves behind is its own. A run lasts most of a minute, and a burst of other
/// work on the machine in either window can move its sum by a tenth: each window keeps its best of the runs, and the
/// roads take turns, so that one burst cannot meet both runs of a road.
void ContextLivesStayAlike(benchmark::State& state) {
  struct Road {
    const char* name;
    const char* settings;
    double first = HUGE_VAL, last = HUGE_VAL;
  };
  std::array<Road, 2> roads = {{{"gpu", ""}, {"processor", "<SoftVAP>1</SoftVAP>"}}};
  for (auto _ : state) {
    for (Road& road : roads) {
      const std::optional<std::string> output = OutputOfRunWith(road.settings, {kContextLives, "3000"});
      const double first = NumberAfter(output, "first "), last = NumberAfter(output, "last ");
      if (first <= 0 || last <= 0) return state.SkipWithError("a run failed");
      road.first = std::min(road.first, first);
      road.last = std::min(road.last, last);
      state.counters[std::string(road.name) + "_MB_after_500"] = NumberAfter(output, "resident first ");
      state.counters[std::string(road.name) + "_MB_after_3000"] = NumberAfter(output, "resident last ");
    }
    state.SetIterationTime(1);
  }
  double worst = 0;
  for (const Road& road : roads) {
    worst = std::max(worst, road.last / road.first);
    state.counters[std::string(road.name) + "_ratio"] = road.last / road.first;
    state.counters[std::string(road.name) + "_ms_per_life"] = 1e3 * road.last / kLifeWindow;
  }
  state.counters["ratio"] = worst;
  state.counters["at_most"] = 1.1;
}

BENCHMARK(Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RedundantEnable)->Iterations(200)->UseManualTime();
BENCHMARK(CountedEnable)->Iterations(100)->UseManualTime();
BENCHMARK(ImmediateVertex)->Iterations(50)->UseManualTime();
BENCHMARK(DrawFromBuffer)->Iterations(3)->UseManualTime();
BENCHMARK(ClientArrays)->Iterations(30)->UseManualTime();
BENCHMARK(CulledQuadOutlines)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TextureImage)->Iterations(30)->UseManualTime();
BENCHMARK(TextureSubImageBgra)->Iterations(20)->UseManualTime();
BENCHMARK(ClearAndSwap)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FirstDrawAfterUpload)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ClearAndSwapOnACopyEngine)->Iterations(1)->UseManualTime();
BENCHMARK(FirstDrawAfterUploadOnACopyEngine)->Iterations(1)->UseManualTime();
BENCHMARK(ClearAndSwapOnVorn)->Iterations(1)->UseManualTime();
BENCHMARK(FirstDrawAfterUploadOnVorn)->Iterations(1)->UseManualTime();
BENCHMARK(ListOfManyStrips)->Iterations(10)->UseManualTime();
BENCHMARK(ManyListsOfOneStrip)->Iterations(1)->UseManualTime();
BENCHMARK(ShaderFourTimesAsLong)->Arg(50)->Arg(200)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PartialWritesFourTimesAsMany)->Arg(1000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FragmentProgramEightTimesAsLong)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FragmentProgramEightTimesAsLongOnVorn)->Iterations(1)->UseManualTime();
BENCHMARK(AccumulationEightTimesAsLong)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AccumulationEightTimesAsLongOnVorn)->Iterations(1)->UseManualTime();
BENCHMARK(BranchesTwiceAsDeep)->Arg(50)->Arg(120)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DemoFrameOnAllWorkers)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareDemoFrame)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareDemoFrameOnAllWorkers)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ManyTinyDrawsOnSoftware)->Iterations(1)->UseManualTime();
BENCHMARK(BoxWriteAndDrawOnSoftware)->Iterations(1)->UseManualTime();
BENCHMARK(StateChangesBetweenSmallDrawsOnSoftware)->Iterations(1)->UseManualTime();
BENCHMARK(DepthTestedSmallDrawsOnSoftware)->Iterations(1)->UseManualTime();
BENCHMARK(VornDemoFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayedFrameRehashed)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayedFrameFromPageTables)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayedImmediateFrame)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(QueuedStateBurst)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(EightQueuedContextsFrame)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EightQueuedContextsSwapping)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AlternativeKernelInterfaceDraws)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FarPointsOnTheProcessor)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EngineDrawElements)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoopedVertexShaderOnVorn)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SmallWindowFrameOnLinkedGpus)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SwapAndReadOnProcessorVertices)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FramebufferSwitchOnLinkedGpus)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FramebufferSwitchWithDepthOnLinkedGpus)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameWithASlowTool)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(InstalledOverrideShims)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ContextLivesStayAlike)->Iterations(2)->UseManualTime();

bool OpenWindow() {
  gDc = GetDC(vekCreateWindow("bench", 0, 0, 64, 64));
  return SetWindowFormat(gDc) && wglMakeCurrent(gDc, wglCreateContext(gDc));
}

}  // namespace

[[gnu::noinline]] void* operator new(size_t size) {
  CountAllocation();
  if (void* memory = std::malloc(size)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
  CountAllocation();
  return std::malloc(size);
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

/// Gives the driver, which is not loaded yet, a root of its own with the settings of a workstation board.
bool UseWorkstationBoard() {
  std::string root = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return false;
  setenv("VEK_ROOT", root.c_str(), 1);
  char key[16];
  std::snprintf(key, sizeof key, "%x", vek::config::TeskVersionHash());
  const std::string text =
      std::string("<OpenGL><Private><TeskASICType>2</TeskASICType><trnkey>") + key + "</trnkey></Private></OpenGL>";
  if (!vek::platform::CreateDirectories("C:\\Windows")) return false;
  const vek::platform::File file = vek::platform::OpenFile("C:\\Windows\\vekogl.conf", "wb");
  return file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kQueuedBursts) == 0) {
    if (!OpenWindow()) return 1;
    std::printf("burst %.9f\n", BestBurstSeconds(std::atoi(argv[2])));
    return glGetError() == GL_NO_ERROR ? 0 : 1;
  }
  for (const auto& [flag, end] :
       {std::pair{kQueuedContextFrames, FrameEnd::Finish}, std::pair{kQueuedSwappedContextFrames, FrameEnd::Swap}}) {
    if (argc != 3 || std::strcmp(argv[1], flag) != 0) continue;
    if (!OpenWindow()) return 1;
    const ContextFrameTimes times = ContextFrames(std::atoi(argv[2]), end);
    std::printf("frame %.9f\nalone %.9f\n", times.together, times.alone);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], kDepthFuncDraws) == 0) {
    if (!OpenWindow()) return 1;
    std::printf("draws %.9f\n", BestDepthFuncDrawSeconds(std::atoi(argv[2])));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], kFramesWithSlowTool) == 0) {
    if (!ServeThePerformanceTool() || !OpenWindow()) return 1;
    return FramesWithSlowTool(std::strcmp(argv[2], "1") == 0);
  }
  if (argc == 3 && std::strcmp(argv[1], kContextLives) == 0) return ContextLives(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], kFarPoints) == 0) {
    if (!OpenWindow()) return 1;
    FarPointRounds(std::atoi(argv[2]));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], kEngineDraws) == 0) {
    if (!OpenWindow()) return 1;
    std::printf("engine %d\n", DrawsAsTheEngine() ? 1 : 0);
    std::printf("draws %.9f\n", BestClientIndexDrawSeconds(std::atoi(argv[2])));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], kLoopedShaderDraws) == 0) {
    if (!OpenWindow()) return 1;
    std::printf("draws %.9f\n", BestLoopedShaderDrawSeconds(std::atoi(argv[2])));
    return 0;
  }
  if (argc == 3 &&
      (std::strcmp(argv[1], kFramebufferSwitches) == 0 || std::strcmp(argv[1], kDepthFramebufferSwitches) == 0)) {
    if (!OpenWindow()) return 1;
    const bool depth = std::strcmp(argv[1], kDepthFramebufferSwitches) == 0;
    std::printf("switch %.9f\n", BestFramebufferSwitchSeconds(std::atoi(argv[2]), depth));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], kSmallWindowFrames) == 0) {
    if (!OpenWindow()) return 1;
    std::printf("frame %.9f\n", BestSmallWindowFrameSeconds(std::atoi(argv[2])));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], kSwapsAndReads) == 0) {
    if (!OpenWindow()) return 1;
    return PrintSwapAndReadSeconds(std::atoi(argv[2])) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], kFlushingDraws) == 0) {
    if (!OpenWindow()) return 1;
    std::printf("draws %.9f\n", BestFlushingDrawSeconds(std::atoi(argv[2])));
    return 0;
  }
  const bool arraysFromMemory = argc == 2 && std::strcmp(argv[1], kRepeatedFrameFromMemory) == 0;
  const bool repeatedFrame = arraysFromMemory || (argc == 2 && std::strcmp(argv[1], kRepeatedFrame) == 0);
  const bool repeatedImmediateFrame = argc == 2 && std::strcmp(argv[1], kRepeatedImmediateFrame) == 0;
  if (!repeatedFrame && !repeatedImmediateFrame) benchmark::Initialize(&argc, argv);
  if (std::getenv(kWorkstationVariable)) {
    if (!UseWorkstationBoard()) return 1;
    benchmark::RegisterBenchmark("ManyListsOfOneStripHere", ManyListsOfOneStripHere)->Iterations(10)->UseManualTime();
  }
  if (std::getenv(kTinyDrawsVariable))
    benchmark::RegisterBenchmark("ManyTinyDrawsHere", ManyTinyDrawsHere)->Iterations(5)->UseManualTime();
  if (std::getenv(kBoxWritesVariable))
    benchmark::RegisterBenchmark("BoxWriteAndDrawHere", BoxWriteAndDrawHere)->Iterations(5)->UseManualTime();
  if (std::getenv(kStateChangesVariable))
    benchmark::RegisterBenchmark("StateChangesBetweenSmallDrawsHere", StateChangesBetweenSmallDrawsHere)
        ->Iterations(5)
        ->UseManualTime();
  if (std::getenv(kDepthTestedVariable))
    benchmark::RegisterBenchmark("DepthTestedSmallDrawsHere", DepthTestedSmallDrawsHere)
        ->Iterations(5)
        ->UseManualTime();
  if (std::getenv(kAloneVariable))
    benchmark::RegisterBenchmark("DrawFromBufferHere", DrawFromBufferHere)->Iterations(30)->UseManualTime();
  if (!OpenWindow()) {
    std::fputs("cannot make a GL context\n", stderr);
    return 1;
  }
  if (repeatedFrame) return RunRepeatedFrames<RepeatedFrame>(arraysFromMemory);
  if (repeatedImmediateFrame) return RunRepeatedFrames<RepeatedImmediateFrame>();
  benchmark::RunSpecifiedBenchmarks();
}
