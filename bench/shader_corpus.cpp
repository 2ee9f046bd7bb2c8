// What value numbering and its rewrites, the passes that change the flow and the peephole rewrites save on shaders as
// applications write them: the programs of shader_corpus/ (what reaches the shader compiler for the rows of
// tests/gl/real_shaders_test.cpp and for the demo) are compiled through the compiler library and run once on the GPU
// model's shader core, with all options and without those of the row, in the same run.
//
// The uniforms that decide how often a loop runs or which way an if goes hold what the row's draw gives them, read
// from NAME.uniforms beside the program; every other constant keeps a generated float. A generated float read as an
// integer is a count of about a thousand million: a loop to such a uniform ran to the loop instruction's limit of
// 65,535 trips, a program that no application draws, whose work outweighed the rest of the corpus.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hw/chip/vorn/vertex_code.h"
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

/// One component of a constant register as the driver loads it for the application's uniform.
struct UniformValue {
  int reg;
  int component;
  uint32_t bits;
};

struct CorpusShader {
  std::string name;
  il::Program program;
  std::vector<UniformValue> uniforms;
};

// NAME.uniforms gives one register a line, "#" starting a comment:
//   c92.x int 2            the bits of an integer
//   c1.xy bool true false  all bits set or none, as the driver loads a boolean
//   c4.w float 0.5
uint32_t UniformBits(const std::string& kind, const std::string& word) {
  if (kind == "int") return static_cast<uint32_t>(std::stoi(word, nullptr, 0));
  if (kind == "float") return std::bit_cast<uint32_t>(std::stof(word));
  if (kind == "bool" && (word == "true" || word == "false")) return word == "true" ? ~0u : 0u;
  throw std::invalid_argument("not a " + kind + ": " + word);
}

std::vector<UniformValue> ReadUniforms(const std::filesystem::path& path) {
  std::vector<UniformValue> values;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string target, kind;
    if (!(words >> target)) continue;
    const size_t dot = target.find('.');
    if (target[0] != 'c' || dot == std::string::npos || !(words >> kind))
      throw std::invalid_argument(path.filename().string() + ": " + line);
    const int reg = std::stoi(target.substr(1, dot - 1));
    for (const char channel : target.substr(dot + 1)) {
      const size_t component = std::string_view("xyzw").find(channel);
      std::string word;
      if (component == std::string_view::npos || !(words >> word))
        throw std::invalid_argument(path.filename().string() + ": " + line);
      values.push_back({reg, static_cast<int>(component), UniformBits(kind, word)});
    }
  }
  return values;
}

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
    std::filesystem::path uniforms = path;
    uniforms.replace_extension(".uniforms");
    corpus.push_back({path.stem().string(), AssembleIl(text),
                      std::filesystem::exists(uniforms) ? ReadUniforms(uniforms) : std::vector<UniformValue>{}});
  }
  return corpus;
}

struct Figures {
  int groups = 0;
  uint32_t work = 0;
  bool ok = false;
};

/// Fixed constants and inputs, so that loops and branches go the same way in both compiles. Null is the whole compiler.
/// The uniforms' values are loaded as the program runs, as a draw loads them: the compiler never sees them.
void SetUp(MachineRig& rig, const Baseline* baseline, std::span<const UniformValue> uniforms = {}) {
  if (baseline) {
    rig.context.suppressedOptions = baseline->suppressed;
    if (baseline->neverFlatten) ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, true);
  }
  rig.constants.clear();
  for (uint32_t n = 0; n < 256; ++n) rig.constants.push_back(GeneratedInput(n));
  for (const UniformValue& value : uniforms)
    rig.constants.at(value.reg)[value.component] = std::bit_cast<float>(value.bits);
  rig.input = [](int number, unsigned lane) { return GeneratedInput(static_cast<uint32_t>(number * 16) + lane); };
}

Figures Measure(const CorpusShader& shader, const Baseline* baseline) {
  MachineRig rig;
  SetUp(rig, baseline, shader.uniforms);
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

/// The words of the program for the Vorn vertex unit of class 3, which takes the longest programs; nothing where it
/// does not compile or does not run on the vertex core.
std::optional<size_t> VornVertexWords(const CorpusShader& shader, bool writeThrough) {
  MachineRig rig(DeviceClass::Vorn3);
  SetUp(rig, nullptr, shader.uniforms);
  if (!writeThrough) rig.context.suppressedOptions = {sc::Option::WriteExportsThrough};
  if (!rig.compile(shader.program) || !rig.run()) return std::nullopt;
  const auto image = vorn::vertex::CodeImage::Read(std::as_bytes(std::span(rig.output.code)));
  if (!image) return std::nullopt;
  return image->instructionCount();
}

/// The corpus's vertex programs on Vorn, with the instructions that compute an exported value writing the output
/// themselves, against a move of its own for every export; the words count against the unit's instruction limit.
void VornVertexExportWords(benchmark::State& state) {
  std::vector<CorpusShader> corpus = LoadCorpus();
  std::erase_if(corpus, [](const CorpusShader& shader) { return shader.program.stage != il::Stage::Vertex; });
  double wordsWith = 0, wordsWithout = 0, compiled = 0;
  for (auto _ : state) {
    wordsWith = wordsWithout = compiled = 0;
    const auto start = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%-18s %9s %9s\n", "shader", "words", "without");
    for (const CorpusShader& shader : corpus) {
      const std::optional<size_t> with = VornVertexWords(shader, true), without = VornVertexWords(shader, false);
      if (with.has_value() != without.has_value()) state.SkipWithError("a vertex program runs only one way");
      if (!with || !without) continue;
      std::fprintf(stderr, "%-18s %9zu %9zu\n", shader.name.c_str(), *with, *without);
      wordsWith += static_cast<double>(*with);
      wordsWithout += static_cast<double>(*without);
      ++compiled;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["words_ratio"] = wordsWith / wordsWithout;
  state.counters["at_most"] = 0.92;
  state.counters["shaders"] = compiled;
}

BENCHMARK(ShaderCorpus)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ShaderCorpusFlowPasses)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ShaderCorpusPeephole)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ShaderCorpusAllPasses)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VornVertexExportWords)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek::test
