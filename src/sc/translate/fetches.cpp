/*
 * Turns one IL fetch or derivative instruction into queued hardware operations and writes the
 * outcome to its destination. TranslateFetch() makes a short-lived translator, whose result()
 * picks a path by the opcode and by the type of the resource. selectResource() has to run before
 * any path that fetches, because the paths and fetchFrom() read the number and the record that it
 * stores. A path first brings the coordinate into the form its operation takes, then has
 * fetchFrom() queue the fetch and hands back the new register. Derivatives need no resource and
 * branch off before that step.
 */
#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"
#include "sc/translate/declarations.h"
#include "sc/translate/recipes.h"

namespace vek::sc {
namespace {

using il::Opcode;

class FetchTranslator {
 public:
  FetchTranslator(InstructionQueue& queue, OperandTranslator& operands, const il::Instruction& instruction,
                  ChannelSet wanted)
      : graph_(queue.graph()),
        all_(queue, ChannelSet::all()),
        operands_(operands),
        instruction_(instruction),
        wanted_(wanted) {}

  Value result() {
    if (instruction_.info().kind == il::OpcodeKind::Derivative) return derivative();
    selectResource();
    switch (instruction_.opcode) {
      case Opcode::FetchTexel: return texel();
      case Opcode::ResInfo: return resourceSize();
      case Opcode::SampleCount: return sampleCount();
      case Opcode::SamplePosition: return samplePosition();
      case Opcode::SampleMs: return multisample();
      // The sampling opcodes also go to multisample() when the resource was declared multisampled;
      // for other resources filtered() looks at the opcode again.
      default: return resource_.type == ResourceType::Multisample2D ? multisample() : filtered();
    }
  }

 private:
  /// The entry of the driver's first table that describes the render target.
  static constexpr int kRenderTargetEntry = 128;

  Value source(int i, ChannelSet read = ChannelSet::all()) {
    return operands_.read(instruction_.source[i], read, instruction_.info().sourceType);
  }

  void selectResource() {
    // The control word has two layouts: a texel fetch names its resource through FetchResource,
    // the other opcodes through the unit of a SampleControl.
    const bool wide = instruction_.opcode == Opcode::FetchTexel;
    id_ = static_cast<int>(wide ? il::FetchResource(instruction_.control)
                                : il::SampleControl::from(instruction_.control).unit);
    resource_ = ResourceAt(graph_, id_);
    // A missing declaration is reported but does not stop the translation; texel() then reads the
    // resource as a buffer.
    if (!resource_.declared) graph_.context().debugPrint("TextureStage %d misses DCLPT\n", id_);
  }

  // The result is a new register in which only the channels of `mask` are written, so a caller
  // must not rely on the others.
  Value fetchFrom(int resource, Op op, ChannelSet mask, const std::vector<Value>& sources, Swizzle result = {}) {
    std::vector<Value> registers;
    for (const Value& value : sources) registers.push_back(all_.plain(value));
    const Value temp = all_.queue().newRegister();
    FetchInfo& info = all_.queue().add(op, temp, mask, registers)->editFetch();
    info.resource = resource;
    // A buffer load has no sampler, which -1 expresses; other fetches use the sampler with the
    // same number as the resource.
    info.sampler = op == Op::LD_BUFFER ? -1 : resource;
    info.coordinates = resource_.coordinates;
    info.resultSwizzle = result;
    graph_.highestResource = std::max(graph_.highestResource, resource);
    return temp;
  }
  Value fetch(Op op, const std::vector<Value>& sources) { return fetchFrom(id_, op, wanted_, sources); }

  Value derivative() {
    // Only pixels have neighbours to take a difference with, so other programs get zero. For
    // Fwidth the two slopes are added without their signs: -3 and 2 give 5.
    if (!graph_.isPixel()) return 0.0f;
    const Lanes lanes = all_.on(wanted_);
    const Value value = lanes.plain(source(0, wanted_));
    if (instruction_.opcode != Opcode::Fwidth)
      return lanes.op(instruction_.opcode == Opcode::Dsx ? Op::DSX_V : Op::DSY_V, {value});
    const Value across = lanes.op(Op::DSX_V, {value});
    return lanes.add(across.absolute(), lanes.op(Op::DSY_V, {value}).absolute());
  }

  Value texel() {
    if (resource_.type == ResourceType::Buffer || !resource_.declared)
      return fetch(Op::LD_BUFFER, {source(0, ChannelSet("x"))[kX]});
    // A rectangle texture has one level, and its lookups name none.
    const bool hasLevels = resource_.coordinates != CoordinateKind::Unnormalised;
    // With levels, the source's own w passes through and selects one. Without them w is
    // overwritten by integer 0, so whatever the program left there has no effect.
    return fetch(Op::FETCH_TEX_LOAD, {withW(source(0), hasLevels ? std::nullopt : std::optional(Value::integer(0)))});
  }

  Value withW(const Value& coordinate, const std::optional<Value>& w) const {
    return w ? all_.merge(ChannelSet::only(kW), *w, coordinate) : coordinate;
  }

  Value resourceSize() {
    const Value size = fetchFrom(id_, Op::RES_INFO, wanted_, {source(0, ChannelSet("x"))[kX]});
    return instruction_.control & il::kSizeAsIntegers ? size : all_.on(wanted_).op(Op::INT_TO_FLT, {size});
  }

  /// An entry of one of the driver's own tables.
  Value driverTable(size_t table, const Value& entry, Swizzle result) {
    // The entry number is the address of the load. In the result swizzle a 0 clears a channel:
    // "x0z0" keeps x and z and makes y and w zero.
    return fetchFrom(graph_.context().input().yolt.internalBuffers[table], Op::LD_BUFFER, all_.channels(), {entry},
                     result);
  }

  Value sampleCount() {
    const Value count = instruction_.control & il::kOfRenderTarget
                            ? driverTable(0, Value::integer(kRenderTargetEntry), Swizzle("x000"))
                            : fetchFrom(id_, Op::SAMPLEINFO, all_.channels(), {}, Swizzle("w000"));
    // Only x needs the conversion, since the swizzles above have made the other channels zero,
    // which is the same in both formats.
    return instruction_.control & il::kCountAsInteger
               ? count
               : all_.merge(ChannelSet("x"), all_.on("x").op(Op::INT_TO_FLT, {count}), count);
  }

  /// The first table gives each resource's sample count in x, and in z where its positions start in the second.
  Value samplePosition() {
    const Lanes x = all_.on("x");
    const Value sample = source(0, x.channels());
    const Value layout = driverTable(
        0, Value::integer(instruction_.control & il::kOfRenderTarget ? kRenderTargetEntry : id_), Swizzle("x0z0"));
    // With a count of 4 and a start of 6, sample 3 reads entry 9 of the second table. Sample 4
    // fails the test and reads entry 0 instead; so does -1, because the comparison is unsigned.
    const Value exists = x.op(Op::SETGTui, {layout, sample});
    return driverTable(1, x.op(Op::CNDE_INT, {exists, Value::integer(0), x.op(Op::ADDi, {layout[kZ], sample})}),
                       Swizzle("xy00"));
  }

  Value multisample() {
    const Lanes xy = all_.on("xy");
    const Value coordinate = source(0, ChannelSet("xyz"));
    Value texel = coordinate;
    if (resource_.coordinates == CoordinateKind::Normalised) {
      // The size of level 0 turns normalised coordinates into texels; other kinds are used as they
      // come.
      texel = xy.mul(texel, xy.op(Op::INT_TO_FLT, {fetchFrom(id_, Op::RES_INFO, xy.channels(), {Value::integer(0)})}));
    }
    // The sample number arrives in z but the fetch takes it in w. On a 640 by 480 texture, (0.5,
    // 0.25, 3) becomes (320, 120, 0, 3).
    const Value place = all_.gather({texel, texel, 0.0f, coordinate[kZ]});
    return fetch(Op::FETCHMULTISAMPLE, {all_.op(Op::FLT_TO_INT, {place})});
  }

  /// The place on a cube's face that a direction points at, and how much longer than a face's side the direction is.
  std::pair<Value, Value> cubeCoordinate(const Value& direction) {
    const Value cube = all_.op(Op::CUBE_V, {direction, direction});
    const Value scale = all_.single().reciprocal(cube[kZ].absolute());
    const Value place = all_.on("xy").mad(cube, scale, 0.5f);
    // The face number stands in both z and w, so withW() can later replace w without losing it.
    return {all_.gather({place, place, cube[kW], cube[kW]}), scale};
  }

  /// On a cube only the gradient's length, which decides the level, carries over to the face.
  Value gradient(int i, const std::optional<Value>& cubeScale) {
    const Value given = source(i);
    if (!cubeScale) return given;
    const Lanes s = all_.single();
    // The length is scaled like the coordinate, so that both are measured on the face: a gradient
    // of (3, 4, 0) with a scale of 0.5 gives 2.5.
    const Value length = s.mul(s.op(Op::SQRT, {s.dot3(given, given)}), *cubeScale);
    // The first gradient's length goes into x and the second's into y, so the two stay
    // perpendicular on the face.
    return all_.merge(ChannelSet::only(i == 1 ? kX : kY), length, 0.0f);
  }

  Value filtered() {
    const auto control = il::SampleControl::from(instruction_.control);
    Value coordinate = source(0);
    const Value reference = coordinate[kZ];
    std::optional<Value> cubeScale;
    if (resource_.type == ResourceType::Cube) std::tie(coordinate, cubeScale) = cubeCoordinate(coordinate);

    // The fetch has one spare channel: for a reference, a bias or a level.
    if (control.shadow == il::ShadowMode::Always) {
      // A bias or an explicit level would compete with the reference for w, so beside a comparison
      // only the plain Sample is accepted.
      if (instruction_.opcode != Opcode::Sample) graph_.context().raiseError(CompileError::UnsupportedFeature);
      return fetch(graph_.isPixel() ? Op::SAMPLE_C : Op::SAMPLE_C_LZ, {withW(coordinate, reference)});
    }
    switch (instruction_.opcode) {
      case Opcode::Lod: return fetchFrom(id_, Op::GETCOMPTEXLOD, ChannelSet("x"), {coordinate})[kX];
      case Opcode::SampleGrad:
        return fetch(Op::FETCHTEXTUREMAPGRADIENTS, {coordinate, gradient(1, cubeScale), gradient(2, cubeScale)});
      case Opcode::SampleLodBias:
        // Outside a pixel program there is no computed level to which a bias could be added, so
        // the operand is taken as the level itself.
        return fetch(control.explicitLod || !graph_.isPixel() ? Op::FETCHTEXTURELOD : Op::FETCHTEXTUREMAPBIAS,
                     {withW(coordinate, source(1, ChannelSet("w")))});
      default: return fetch(graph_.isPixel() ? Op::FETCHTEXTUREMAP : Op::SAMPLE_LZ, {coordinate});
    }
  }

  FlowGraph& graph_;
  Lanes all_;
  OperandTranslator& operands_;
  const il::Instruction& instruction_;
  ChannelSet wanted_;
  int id_ = -1;
  ResourceRecord resource_;
};

}  // namespace

void TranslateFetch(InstructionQueue& queue, OperandTranslator& operands, const il::Instruction& instruction) {
  // If the destination takes no channel, no translator is made and nothing is fetched; zero merely
  // fills the place of the value.
  const auto wanted = ChannelSet::fromBits(instruction.dest.resultMask());
  operands.write(instruction.dest, wanted,
                 wanted.empty() ? 0.0f : FetchTranslator(queue, operands, instruction, wanted).result());
}

}  // namespace vek::sc
