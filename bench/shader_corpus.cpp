// What value numbering and its rewrites, the passes that change the flow and the peephole rewrites save on shaders as
// applications write them: the programs of shader_corpus/ (what reaches the shader compiler for the rows of
// tests/gl/real_shaders_test.cpp and for the demo) are compiled through the compiler library and run once on the GPU
// model's shader core, with all options and without those of the row, in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sc/machine_rig.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

/// The options of each family that a row turns off.
const sc::OptionSet kValueNumbering{sc::kValueNumberingOptions};
/// The baseline of the flow passes also never flattens an if.
const sc::OptionSet kFlowPasses{sc::kFlowPassOptions};
const sc::OptionSet kPeepholeRewrites{sc::kPeepholeRewriteOptions};

sc::OptionSet AllOf(std::initializer_list<sc::OptionSet> sets) {
  sc::OptionSet all;
  for (const sc::OptionSet& set : sets) all.enable(set);
  return all;
}

/// What a row measures the whole compiler against.
struct Baseline {
  sc::OptionSet suppressed;
  bool neverFlatten = false;
};

const Baseline kWithoutValueNumbering = {kValueNumbering};
const Baseline kWithoutFlowPasses = {kFlowPasses, true};
const Baseline kWithoutPeephole = {kPeepholeRewrites};
const Baseline kWithoutAnyOptimisation = {AllOf({kValueNumbering, kFlowPasses, kPeepholeRewrites}), true};

struct CorpusShader {
  std::string name;
  il::Program program;
};

std::vector<CorpusShader> LoadCorpus() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VEK_SHADER_CORPUS)) {
    if (entry.path().extension() == ".il") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<CorpusShader> corpus;
  for (const auto& path : files) {
    std::ifstream file(path);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    corpus.push_back({path.stem().string(), AssembleIl(text)});
  }
  return corpus;
}

struct Figures {
  int groups = 0;
  uint32_t work = 0;
  bool ok = false;
};

/// Fixed constants and inputs, so that loops and branches go the same way in both compiles. Null is the whole compiler.
void SetUp(MachineRig& rig, const Baseline* baseline) {
  if (baseline) {
    rig.context.suppressedOptions = baseline->suppressed;
    if (baseline->neverFlatten) ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, true);
  }
  rig.constants.clear();
  for (uint32_t n = 0; n < 256; ++n) rig.constants.push_back(GeneratedInput(n));
  rig.input = [](int number, unsigned lane) { return GeneratedInput(static_cast<uint32_t>(number * 16) + lane); };
}

Figures Measure(const CorpusShader& shader, const Baseline* baseline) {
  MachineRig rig;
  SetUp(rig, baseline);
  Figures figures;
  if (!rig.compile(shader.program) || !rig.run()) return figures;
  figures.groups = rig.aluGroups();
  figures.work = rig.work();
  figures.ok = true;
  return figures;
}

double CompileSeconds(const std::vector<CorpusShader>& corpus, const Baseline* baseline) {
  MachineRig rig;
  SetUp(rig, baseline);
  const auto start = std::chrono::steady_clock::now();
  for (const CorpusShader& shader : corpus) benchmark::DoNotOptimize(rig.compile(shader.program));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The aims of a row, as ratios to its baseline.
struct Aims {
  double work;
  double groups;
  double worstShader;
  double compile;
};

void MeasureCorpus(benchmark::State& state, const Baseline& baseline, const Aims& aims) {
  const std::vector<CorpusShader> corpus = LoadCorpus();
  double bestWith = HUGE_VAL, bestWithout = HUGE_VAL;
  for (auto _ : state) {
    bestWithout = std::min(bestWithout, CompileSeconds(corpus, &baseline));
    bestWith = std::min(bestWith, CompileSeconds(corpus, nullptr));
    state.SetIterationTime(bestWith);
  }
  double groupsWith = 0, groupsWithout = 0, workWith = 0, workWithout = 0, worstGroups = 0, worstWork = 0;
  int failed = 0;
  std::fprintf(stderr, "%-18s %9s %9s %9s %9s\n", "shader", "groups", "without", "work", "without");
  for (const CorpusShader& shader : corpus) {
    const Figures with = Measure(shader, nullptr), without = Measure(shader, &baseline);
    if (!with.ok || !without.ok) {
      ++failed;
      continue;
    }
    std::fprintf(stderr, "%-18s %9d %9d %9u %9u\n", shader.name.c_str(), with.groups, without.groups, with.work,
                 without.work);
    groupsWith += with.groups, groupsWithout += without.groups;
    workWith += with.work, workWithout += without.work;
    if (without.groups > 0) worstGroups = std::max(worstGroups, double(with.groups) / without.groups);
    if (without.work > 0) worstWork = std::max(worstWork, double(with.work) / without.work);
  }
  state.counters["groups_ratio"] = groupsWith / groupsWithout;
  state.counters["work_ratio"] = workWith / workWithout;
  state.counters["at_most"] = aims.work;
  if (aims.groups != aims.work) state.counters["groups_at_most"] = aims.groups;
  state.counters["worst_shader"] = std::max(worstGroups, worstWork);
  if (aims.worstShader > 0) state.counters["worst_at_most"] = aims.worstShader;
  state.counters["compile_ratio"] = bestWith / bestWithout;
  state.counters["compile_at_most"] = aims.compile;
  state.counters["shaders"] = static_cast<double>(corpus.size());
  if (failed) state.SkipWithError("a shader of the corpus failed to compile or run");
}

void ShaderCorpus(benchmark::State& state) { MeasureCorpus(state, kWithoutValueNumbering, {0.97, 0.97, 1.02, 1.3}); }

/// Unrolling trades size for work: the groups may grow a little where the work shrinks.
void ShaderCorpusFlowPasses(benchmark::State& state) { MeasureCorpus(state, kWithoutFlowPasses, {0.97, 1.05, 0, 1.3}); }

void ShaderCorpusPeephole(benchmark::State& state) { MeasureCorpus(state, kWithoutPeephole, {0.95, 0.95, 0, 1.3}); }

/// Against the compiler with neither value numbering, nor the flow passes, nor the peephole rewrites.
void ShaderCorpusAllPasses(benchmark::State& state) {
  MeasureCorpus(state, kWithoutAnyOptimisation, {0.9, 0.9, 0, 1.3});
}

BENCHMARK(ShaderCorpus)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ShaderCorpusFlowPasses)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ShaderCorpusPeephole)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ShaderCorpusAllPasses)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek::test
