/*
 * Links the compiled shaders of up to two stages into one program, or logs why it cannot.
 * LinkCompiledShaders sorts the compilers by stage, and Link takes them through the steps, which
 * share a PreLinkData. Function tables are built and checked before any code is generated, since
 * generation looks up main without testing for it. The generated code then shows which registers
 * are used, and the steps that assign registers depend on that. Errors come back as false, except
 * for ProgramTooLarge, which is thrown and caught at the top.
 */
#include <set>

#include "base/bits.h"
#include "glsl/codegen/generator.h"
#include "glsl/link/pre_link_data.h"

namespace vek::glsl {
namespace {

// The tables are keyed by mangled name, so main is looked up by this and not by its plain name.
constexpr std::string_view kMain = "main(";

bool CollectFunctions(PreLinkData& link, const TVEKCompiler& compiler, StageFunctionTable& functions) {
  for (const ParsedShader& shader : compiler.shaders()) {
    for (const TIntermAggregate* definition : FunctionDefinitions(shader)) {
      const auto [entry, isNew] =
          functions.try_emplace(definition->function->mangledName(), FunctionCode{definition, &shader});
      // The table spans all shaders of the stage, so two bodies clash even when they come from
      // different shaders.
      if (!isNew) return link.fail("function ", entry->first, " defined twice.");
    }
  }
  return true;
}

/// Follows the calls from a root. Functions that it does not reach need not be complete.
class CallWalk {
 public:
  CallWalk(PreLinkData& link, const StageFunctionTable& functions) : link_(link), functions_(functions) {}

  bool walk(const TIntermNode& root) {
    // The path is as long as the chain of open calls, so this bounds the recursion of walk and
    // enter.
    if (path_.size() > kDeepestTree) throw ProgramTooLarge();
    std::vector<const TFunction*> callees;
    Traverse(root, [&callees](const TIntermNode& node) {
      const auto* aggregate = node.as<TIntermAggregate>();
      if (aggregate && aggregate->op == Operator::FunctionCall) callees.push_back(aggregate->function);
      // Does not descend into definitions, so walking a shader's root follows only the calls
      // outside function bodies.
      return !aggregate || aggregate->op != Operator::FunctionDefinition;
    });
    return std::ranges::all_of(callees,
                               [this](const TFunction* callee) { return enter(callee->mangledName(), callee); });
  }

  /// `declared` is the caller's view of the function, if there is a caller.
  bool enter(std::string_view name, const TFunction* declared) {
    const auto found = functions_.find(name);
    const TIntermAggregate* definition = found == functions_.end() ? nullptr : found->second.definition;
    // Equal mangled names do not settle the return type, so it is compared separately. A mismatch
    // counts as having no implementation.
    if (!definition || (declared && declared->returnType.mangledCode() != definition->type.mangledCode())) {
      return link_.fail("Function ", name, " is not implemented.");
    }
    // Must come before the test of `reached_`, which also holds the functions on the path. If f
    // calls g and g calls f, f is still on the path and this fails; if g and h both call k, the
    // second visit to k finds it only in `reached_` and passes.
    if (path_.contains(definition)) return link_.fail("Function ", name, " called recursively.");
    if (!reached_.insert(definition).second) return true;

    path_.insert(definition);
    // Passes the body, the last operand, because walk would stop at the definition itself.
    const bool complete = walk(*definition->operands.back());
    path_.erase(definition);
    return complete;
  }

 private:
  PreLinkData& link_;
  const StageFunctionTable& functions_;
  std::set<const TIntermAggregate*> path_;
  std::set<const TIntermAggregate*> reached_;
};

bool CheckCalls(PreLinkData& link, const TVEKCompiler& compiler, const StageFunctionTable& functions) {
  if (!functions.contains(kMain)) return link.fail("There was no main in the program.");
  CallWalk calls(link, functions);
  // Functions already reached from main are not walked again for the global initialisers.
  return calls.enter(kMain, nullptr) && std::ranges::all_of(compiler.shaders(), [&calls](const ParsedShader& shader) {
           return !shader.root || calls.walk(*shader.root);
         });
}

void FindUses(StageLinkData& stage) {
  stage.uses.resize(stage.symbols.size());
  std::set<uint32_t> indexed;
  for (const il::Instruction& instruction : stage.instructions) {
    if (const auto symbol = SymbolOf(instruction.dest.reg))
      stage.uses[*symbol].add(instruction.dest.reg.number, instruction.dest.resultMask());

    for (const il::Source& source : instruction.sources()) {
      const auto symbol = SymbolOf(source.reg);
      // Reads of an output are left out, so that its entry shows only what is written.
      if (!symbol || stage.symbols[*symbol].kind == SymbolKind::Output) continue;
      unsigned mask = 0;
      // Selects that are not components add nothing: x, x, y, y gives 0b0011.
      for (const il::Select select : source.swizzle) mask |= IsComponent(select) ? 1u << ToUnderlying(select) : 0;
      RegisterUse& use = stage.uses[*symbol];
      use.add(source.reg.number, mask);
      // A relative index is not known here, so every register of the symbol counts as read in
      // full. Once for each symbol is enough, as later adds cannot clear bits.
      if (source.reg.relative && indexed.insert(*symbol).second)
        use.masks.assign(stage.symbols[*symbol].type.registerCount(), il::kMaskXYZW);
    }
  }
}

bool GenerateStage(PreLinkData& link, const TVEKCompiler& compiler, const StageFunctionTable& functions) {
  CodeGenerator generator(compiler.frontEnd(), compiler.codeOptions(), &functions, link.log);
  // Globals of all the shaders get their values before the code of main, which may read them.
  for (const ParsedShader& shader : compiler.shaders()) generator.initialiseGlobals(shader);
  generator.runFunction(functions.find(kMain)->second);

  StageLinkData& stage =
      link.stages[compiler.language()].emplace(StageLinkData{generator.takeCode(), compiler.codeOptions()});
  if (generator.failed()) return false;
  FindUses(stage);
  link.result.tessellated |= stage.tessellated;
  return true;
}

bool Link(PreLinkData& link, const PerStage<const TVEKCompiler*>& compilers) {
  // Skips absent stages and stops at the first failure. Each step below finishes for both stages
  // before the next begins.
  const auto eachStage = [&compilers](auto&& step) {
    return std::ranges::all_of(kStages,
                               [&](Language stage) { return !compilers[stage] || step(*compilers[stage], stage); });
  };
  PerStage<StageFunctionTable> functions;
  PerStage<std::span<const ParsedShader>> shaders;
  if (!eachStage([&](auto& compiler, Language stage) { return CollectFunctions(link, compiler, functions[stage]); }) ||
      !eachStage([&](auto& compiler, Language stage) { return CheckCalls(link, compiler, functions[stage]); }) ||
      !eachStage([&](auto& compiler, Language stage) {
        shaders[stage] = compiler.shaders();
        return CheckSharedGlobals(link, shaders[stage]);
      }) ||
      !eachStage([&](auto& compiler, Language stage) { return GenerateStage(link, compiler, functions[stage]); })) {
    return false;
  }
  // The initialisers must be shared before AssignUniforms copies them into the list.
  if (!ShareUniformInitialisers(link, shaders) || !LinkVaryings(link) || !AssignUniforms(link) ||
      !AssignSamplers(link)) {
    return false;
  }
  AssignAttributes(link);
  // The assignment always leaves a value, so has_value() only supplies the true that all_of needs;
  // AssembleStage has no false to return.
  return eachStage(
      [&](auto&, Language stage) { return (link.result.stages[stage] = AssembleStage(link, stage)).has_value(); });
}

}  // namespace

std::optional<LinkedGlslProgram> LinkCompiledShaders(std::span<const TVEKCompiler* const> compilers,
                                                     const LinkOptions& options, InfoSink& log) {
  PerStage<const TVEKCompiler*> byStage = {};
  for (const TVEKCompiler* compiler : compilers) {
    if (!compiler->linkable()) {
      log.message(MessagePrefix::Error, "Not all shaders have valid object code.");
      return std::nullopt;
    }
    byStage[compiler->language()] = compiler;
  }

  PreLinkData link{options, log};
  try {
    // An empty list of compilers gives nothing and logs nothing.
    if (!compilers.empty() && Link(link, byStage)) return std::move(link.result);
  } catch (const ProgramTooLarge&) {
    link.fail("Link error: The program is too large.");
  }
  return std::nullopt;
}

}  // namespace vek::glsl
