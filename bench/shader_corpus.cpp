// What value numbering and its rewrites save on shaders as applications write them: the programs of
// shader_corpus/ (what reaches the shader compiler for the rows of tests/gl/real_shaders_test.cpp and for the demo)
// are compiled through the compiler library and run once on the GPU model's shader core, with the options of value
// numbering and without them, in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sc/machine_rig.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using sc::Option;

/// The options that value numbering and its rewrites are made of.
const sc::OptionSet kValueNumbering = {
    Option::ValueNumbering,         Option::ReuseMatchingChannels, Option::SimplifyValues, Option::BranchFacts,
    Option::ResolveConstantIndexes, Option::ConstantsThroughMix,   Option::NormaliseAdds,  Option::FoldConstantIfs,
    Option::ExpandDotProducts,      Option::DivideByConstants,
};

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

/// The ALU groups of a listing: each starts with its number in front of its first slot.
int CountAluGroups(const std::string& listing) {
  std::istringstream lines(listing);
  int groups = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    int number = -1;
    std::string slot;
    if (words >> number >> slot && slot.size() == 2 && slot[1] == ':') ++groups;
  }
  return groups;
}

struct Figures {
  int groups = 0;
  uint32_t work = 0;
  bool ok = false;
};

/// Fixed constants and inputs, so that loops and branches go the same way in both compiles.
void SetUp(MachineRig& rig, bool numbering) {
  if (!numbering) rig.context.suppressedOptions = kValueNumbering;
  rig.constants.clear();
  for (uint32_t n = 0; n < 256; ++n) rig.constants.push_back(GeneratedInput(n));
  rig.input = [](int number, unsigned lane) { return GeneratedInput(static_cast<uint32_t>(number * 16) + lane); };
}

Figures Measure(const CorpusShader& shader, bool numbering) {
  MachineRig rig;
  SetUp(rig, numbering);
  Figures figures;
  if (!rig.compile(shader.program) || !rig.run()) return figures;
  figures.groups = CountAluGroups(rig.listing());
  figures.work = rig.work();
  figures.ok = true;
  return figures;
}

double CompileSeconds(const std::vector<CorpusShader>& corpus, bool numbering) {
  MachineRig rig;
  SetUp(rig, numbering);
  const auto start = std::chrono::steady_clock::now();
  for (const CorpusShader& shader : corpus) benchmark::DoNotOptimize(rig.compile(shader.program));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ShaderCorpus(benchmark::State& state) {
  const std::vector<CorpusShader> corpus = LoadCorpus();
  double bestWith = HUGE_VAL, bestWithout = HUGE_VAL;
  for (auto _ : state) {
    bestWithout = std::min(bestWithout, CompileSeconds(corpus, false));
    bestWith = std::min(bestWith, CompileSeconds(corpus, true));
    state.SetIterationTime(bestWith);
  }
  double groupsWith = 0, groupsWithout = 0, workWith = 0, workWithout = 0, worstGroups = 0, worstWork = 0;
  int failed = 0;
  std::fprintf(stderr, "%-18s %9s %9s %9s %9s\n", "shader", "groups", "without", "work", "without");
  for (const CorpusShader& shader : corpus) {
    const Figures with = Measure(shader, true), without = Measure(shader, false);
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
  state.counters["at_most"] = 0.97;
  state.counters["worst_shader"] = std::max(worstGroups, worstWork);
  state.counters["worst_at_most"] = 1.02;
  state.counters["compile_ratio"] = bestWith / bestWithout;
  state.counters["compile_at_most"] = 1.3;
  state.counters["shaders"] = static_cast<double>(corpus.size());
  if (failed) state.SkipWithError("a shader of the corpus failed to compile or run");
}

BENCHMARK(ShaderCorpus)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek::test
