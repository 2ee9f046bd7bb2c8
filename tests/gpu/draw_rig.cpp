/*
 * Runs hand-written programs on the GPU model through the driver's state layer, so that tests can
 * draw and look at the memory that results. State calls and draws only record into one command
 * stream; submit closes it, runs it and begins the next in the same storage, when a caller asks,
 * when the command buffer flushes itself, or before read and write touch a surface. The targets
 * last bound are shared state: at and fillTarget take their size from them, so bindTargets or
 * makeTargets has to come first. Yolt and Vorn families take separate paths for fetch, vertex and
 * pixel programs.
 */
#include "draw_rig.h"

#include <cstring>

#include "hand_assembler.h"
#include "hw/chip/registers.h"
#include "hw/chip/vorn/vorn_registers.h"
#include "vorn_pixel_assembler.h"
#include "vorn_vertex_assembler.h"

namespace vek::test {
namespace {

using namespace yolt;

constexpr uint32_t kFourPipesFourBanks = 0xC904;
constexpr uint32_t kVornMemoryBaseRegister = 0x8F;
// Has to equal the value that nextAddress_ starts from in the class, since the chip reports this
// as the start of its memory and allocate hands out addresses above the other.
constexpr uint64_t kFirstAddress = 0x40000000;

// A view, not a copy: the words have to outlive every use of the result.
std::span<const std::byte> BytesOf(const std::vector<uint32_t>& words) { return std::as_bytes(std::span(words)); }

// Builds the Yolt fetch description: 21 header words, then the code of a fetch program that reads
// both halves of a RigVertex and returns to its caller.
std::vector<uint32_t> FetchSection(AluLayout layout) {
  const auto attribute = [](uint8_t semantic) {
    // For a semantic fetch the destination holds the semantic number, not a register: 0 and 1 here
    // arrive in registers 1 and 2, where bindVertexProgram reads the position and the value. The
    // byte offsets come out as 0 and 16.
    return VertexFetch{.op = FetchOp::Semantic,
                       .buffer = buffer::kFirstStream,
                       .destRegister = semantic,
                       .byteOffset = static_cast<uint16_t>(sizeof(Color) * semantic),
                       .dataFormat = ToUnderlying(DataFormat::X32Y32Z32W32Float)};
  };
  const auto code = HandAssembler(layout)
                        .fetch(FlowOp::VertexClause, {attribute(0), attribute(1)})
                        .flow(ControlWord{.op = FlowOp::Return})
                        .words();
  // The seventh word is the code's size in bytes, four for each word. The resize fills the rest of
  // the header with zeros, and has to come before word 14 is set, as the list holds only seven
  // words.
  std::vector<uint32_t> section{1, 1, 1, 2, 1, 3, static_cast<uint32_t>(4 * code.size())};
  section.resize(21);
  // The stride from one vertex to the next: two colours of four floats, 32 bytes.
  section[14] = sizeof(RigVertex);
  section.insert(section.end(), code.begin(), code.end());
  return section;
}

}  // namespace

// Members are initialised in the order of their declaration, and install uses gpu, layer and caps,
// so these have to stay declared ahead of ownContext, and ownContext ahead of the reference to
// what it owns.
DrawRig::DrawRig(const RigChip& chip, size_t streamDwords)
    : gpu({chip.family, chip.revision}, faults),
      chipFamily(chip.family),
      ownContext(install(chip)),
      context(*ownContext),
      aluLayout_(IsLateYoltFamily(chip.family) ? AluLayout::Narrow : AluLayout::Wide),
      processor_(gpu.createCommandProcessor(gpu::Engine::Graphics)),
      stream_(streamDwords) {
  // The watch is in place before the first allocate below, so no memory is given out before it is
  // there.
  if (chip.linked) {
    link = std::make_unique<gpu::LinkWatch>(faults);
    gpu.watchLink(link.get());
  }
  // The size comes from the caps that install filled in, and beginStream passes the block on when
  // it attaches the stream, so this has to come before it.
  syncBlock_ = allocate(caps.sync.contextMemoryBytes);
  if (chip.shadow) layer.core.setShadowBuffer(context, allocate(layer.core.getShadowSize(context).size));
  // Everything that follows needs a command buffer attached to the context, which this does for
  // the first time.
  beginStream();
  layer.sync.initSyncBlock(context);
  // Made once for the rig; each bindTargets fills these same blocks again and emits them.
  blocks = {layer.target.createDepthTargetRegs(context), layer.target.createColorTargetRegs(context),
            layer.target.createSpecialTargetRegs(context)};
  layer.state.setPolygonMode(context, hw::HwFace::Both, hw::HwPolygonMode::Fill);
  layer.state.setFrontFace(context, 1);
  layer.state.setDepthTestEnable(context, false);
  layer.state.setDepthWrite(context, true);
  // fillTarget puts the point size back to this same 1 by 1 when it is done, so a new default has
  // to change in both places.
  layer.state.setPointSize(context, 1, 1);
  layer.state.setLineWidth(context, 1);
  loadPrograms();
}

// Gives the registers their answers, reads them back as a kernel would into the adapter record,
// and lets the layer set itself up from that record. The order matters: an answer written after
// the readback loop would not reach the layer.
std::unique_ptr<hw::HwLayerContext> DrawRig::install(const RigChip& chip) {
  // What the kernel answers: a Yolt chip's tiling, or where a Vorn chip's memory starts.
  if (IsVornFamily(chip.family))
    gpu.writeRegister(kVornMemoryBaseRegister, static_cast<uint32_t>(kFirstAddress));
  else
    gpu.writeRegister(reg::kTilingConfig, kFourPipesFourBanks);
  // Written after the defaults, so a chip's own answer for one of those registers replaces the
  // default.
  for (const auto& [index, value] : chip.registerAnswers) gpu.writeRegister(index, value);
  hw::DeviceAdapterRecord adapter{.revision = chip.revision, .capabilityLevel = chip.capabilityLevel};
  adapter.memoryBusBits = chip.memoryBusBits;
  for (const auto& entry : hw::GetRegisterReadbackTable(chip.family))
    adapter.registerValues[entry.slot] = gpu.readRegister(entry.dataRegister);
  // Fills in both layer and caps; the layer can make a context only after this.
  CreateHwStateLayer(chip.family, adapter, false, layer, caps, {});
  return layer.createLayerContext();
}

// Starts an empty stream over the same words and relocations as the last one, so whatever that
// held has to have run already.
void DrawRig::beginStream() {
  layer.sync.initCommandBuffer(commands, {stream_, relocations_});
  // The callback keeps the rig's address, so a rig has to stay where it was constructed for as
  // long as it records.
  layer.sync.attachCommandBuffer(context, commands, {[](void* rig) { static_cast<DrawRig*>(rig)->submit(); }, this},
                                 syncBlock_);
  commands.setAutoFlush(true);
}

// Runs all that was recorded and leaves a new stream attached, so recording can go on at once. It
// also serves as the command buffer's flush callback, and auto flush goes off first so that
// closing the stream does not call back into it.
void DrawRig::submit() {
  commands.setAutoFlush(false);
  // The offset in the sync block is carried from this stream to the next, which beginStream
  // attaches at that place. The written words are taken only after the detach, so that they
  // include any that it adds.
  syncBlock_.offset = layer.sync.detachCommandBuffer(context);
  const auto stream = commands.written();
  // The processor returns how many words it got through. Fewer than the stream holds means that it
  // stopped at a wait nothing will satisfy, which becomes a fault for the test to count.
  if (processor_->run(stream, 0, clip) != stream.size()) faults.record("the stream waits for ever");
  ++submissions;
  beginStream();
}

// Blocks live as long as the rig; nothing is given back before that.
hw::SurfaceAddressRef DrawRig::allocate(uint64_t bytes, uint32_t alignment) {
  // The added one keeps at least one unmapped byte before each block, even where the last ended on
  // a boundary. From 0x40000000 the first block lands at 0x40000100; if it has 0x100 bytes it ends
  // at 0x40000200, and the next starts at 0x40000300. An access past a block's end thus does not
  // run straight into its neighbour.
  const uint64_t address = AlignUp(nextAddress_ + 1, std::max(alignment, 256u));
  nextAddress_ = address + bytes;
  // A list never moves its blocks as it grows, so the mapping made here stays good.
  gpu.memory().map(address, memory_.emplace_back(bytes));
  // Handles are the count of blocks so far, so the first is 1 and 0 is never given out.
  return {.handle = static_cast<uint32_t>(memory_.size()), .address = address};
}

// Each upload gets a new block rather than reusing one, because commands already recorded still
// point at earlier uploads and read them only when the stream runs.
hw::SurfaceAddressRef DrawRig::uploadBytes(std::span<const std::byte> bytes) {
  const hw::SurfaceAddressRef memory = allocate(bytes.size());
  std::memcpy(cpu(memory), bytes.data(), bytes.size());
  return memory;
}

hw::SurfaceDescription DrawRig::makeSurface(hw::SurfaceLayoutRequest request) {
  // A request that leaves its tiling at the default gets the rig's tiled mode for the family, so
  // the default word itself cannot be asked for through here.
  if (request.tiling == hw::TileModeWord{})
    request.tiling = {1, 1, IsVornFamily(chipFamily) ? uint8_t{16} : uint8_t{8}};
  hw::SurfaceDescription surface;
  TakeRequestedShape(surface, request);
  // Fills in the surface's levels as well as returning the size and alignment that the allocation
  // needs.
  const hw::SurfaceLayoutResult layout = layer.surface.computeSurfaceLayout(context, request, surface.levels);
  surface.memory = allocate(layout.size, layout.alignment);
  return surface;
}

// Works on a copy of the description that shares the original's memory: drawing to the view
// changes the surface itself.
hw::SurfaceDescription DrawRig::viewOf(hw::SurfaceDescription surface, uint32_t level, uint32_t slice) {
  // The chosen level takes the place of level 0, which is where a target's pitch and size are
  // looked up.
  const hw::SurfaceLevelRecord record = surface.levels[0] = surface.levels[level];
  // With a level at 4096 and slices of 1024 bytes, slice 2 moves the start by 4096 + 2 * 1024 =
  // 6144. The product is widened first so that it cannot wrap at 32 bits.
  surface.memory.offset += record.offset + uint64_t{record.sliceBytes} * slice;
  surface.slice = slice;
  // The unpadded size, so that a viewport made from the view covers the level's own pixels and not
  // the padding of its tiles.
  surface.width = record.unpaddedWidth;
  surface.height = record.unpaddedHeight;
  return surface;
}

void DrawRig::bindTargets(const hw::SurfaceDescription& color, const hw::SurfaceDescription& depth,
                          const hw::SurfaceDescription& special) {
  // Kept in the member, not a local, because at and fillTarget later read the colour target's size
  // from it.
  targets.color.colorTargetCount = 1;
  targets.color.targets[0].surface = color;
  targets.depth.surface = depth;
  targets.special.surface = special;
  // These calls fill the register blocks, and emitRenderTargets then sends them, so it has to
  // follow all three and the sample state.
  layer.target.setColorTargets(context, targets.color, *blocks.color);
  layer.target.setDepthTarget(context, targets.depth, *blocks.depth);
  layer.target.setSpecialTarget(context, targets.special, *blocks.special);
  layer.target.updateSampleState(context, {&blocks, 1});
  layer.target.emitRenderTargets(context, {&blocks, 1}, false);
  setViewport({0, 0, static_cast<float>(color.width), static_cast<float>(color.height)});
  const hw::ScissorRecord scissor{.displayBox = {0, 0, static_cast<int>(color.width), static_cast<int>(color.height)}};
  layer.state.setScissorRects(context, {&scissor, 1});
}

void DrawRig::makeTargets(uint32_t width, uint32_t height, uint32_t samples) {
  // Both targets come from the one request with only the format changed, so their size and sample
  // count always agree.
  hw::SurfaceLayoutRequest request{
      .usage = hw::SurfaceUsage::Texture, .width = width, .height = height, .samples = samples};
  const hw::SurfaceDescription color = makeSurface(request);
  request.format = SurfaceFormat::Depth24Stencil8;
  bindTargets(color, makeSurface(request));
}

void DrawRig::setViewport(const hw::HwViewport& viewport) {
  const hw::ViewportRecord record{.viewport = viewport};
  layer.state.setViewports(context, {&record, 1}, {});
}

// Ends with showValues on either path, so a texture bound before no longer shows.
void DrawRig::loadPrograms() {
  if (IsVornFamily(chipFamily)) return loadVornPrograms();
  const auto fetchSection = FetchSection(aluLayout_);
  std::vector<std::byte> code(layer.draw.getFetchCodeSize(BytesOf(fetchSection)));
  // Writes the program into the buffer sized above; the upload has to wait for it, as it copies
  // the bytes as they then stand. The vertex and pixel programs follow the same order.
  const auto fetch = layer.draw.createFetchProgram(BytesOf(fetchSection), code);
  layer.draw.bindFetchProgram(context, *fetch, upload(code));
  bindVertexProgram();
  showValues();
}

std::span<std::byte> DrawRig::bindVertexProgram(uint8_t valueRegister) {
  const auto words =
      HandAssembler(aluLayout_)
          .flow(ControlWord{.op = FlowOp::CallFetchProgram})
          .flow(ExportWord{.type = ExportType::Position, .base = target::kPosition, .dataRegister = 1})
          .flow(ExportWord{.type = ExportType::Parameter, .dataRegister = valueRegister, .endOfProgram = true})
          .words();
  VertexStageRecord record{.parameterCount = 1};
  // One expression sets the size in the record and sizes the buffer, so the two cannot differ.
  std::vector<std::byte> code(record.head.codeBytes = static_cast<uint32_t>(4 * words.size()));
  static_cast<void>(record.outputs.add({Usage::Generic}));
  const auto program = layer.vertex.create(WriteCodeSection(record, BytesOf(words)), code);
  // The same semantic numbers, in the same order, as FetchSection gives its two attributes.
  layer.vertex.setInputSemantics(*program, std::array{0u, 1u});
  const hw::SurfaceAddressRef memory = upload(code);
  layer.vertex.bind(context, *program, {memory});
  // This is the memory that the GPU reads, not a copy. The processor runs only in submit, so a
  // change made through it also reaches draws that are recorded but not yet submitted.
  return {cpu(memory), code.size()};
}

void DrawRig::bindPixelProgram(bool textured, uint32_t spriteMask) {
  if (IsVornFamily(chipFamily)) return bindVornPixelProgram(textured, spriteMask);
  HandAssembler assembler(aluLayout_);
  // Both variants end in the same export, so the fetch has to leave its texel in the register
  // where the plain value would otherwise be.
  if (textured) assembler.fetch(FlowOp::TextureClause, {TextureFetch{}});
  const auto words = assembler.flow(ExportWord{.endOfProgram = true}).words();
  PixelStageRecord record{.inputControl = 1, .colorExportMask = 0xF};
  std::vector<std::byte> code(record.head.codeBytes = static_cast<uint32_t>(4 * words.size()));
  static_cast<void>(record.inputs.add({.usage = Usage::Generic, .flat = true}));
  const auto program = layer.pixel.create(context, WriteCodeSection(record, BytesOf(words)), code);
  layer.pixel.bind(context, *program, {upload(code)}, spriteMask);
  layer.vertex.setInterpolatorControl(context, {}, spriteMask | hw::interpolator_flags::kSpriteOriginFlipped);
}

namespace {

/// The fetch description that the layer takes: the element count, then {count, start} of the stream controls, their
/// components, the modes and the array pairs, whose words follow from word 9. Both elements are four floats of one
/// `RigVertex`, each its own stream.
std::vector<uint32_t> VornFetchSection() {
  namespace stream = vorn::reg::vertex_stream;
  constexpr uint32_t kFloat4 = ToUnderlying(stream::DataType::Float4);
  // Only the second control carries the Last mark, which ends the list of elements.
  const uint32_t control = kFloat4 | stream::Input::encode(0);
  const uint32_t lastControl = kFloat4 | stream::Input::encode(1) | stream::Last::encode(true);
  uint32_t components = stream::WriteMask::encode(15);
  // Each component selects itself, three bits apiece: 0 + (1 << 3) + (2 << 6) + (3 << 9) = 0x688,
  // so x, y, z and w arrive unswapped.
  for (unsigned c = 0; c < 4; ++c) components |= c << 3 * c;
  const uint32_t pair = stream::Dwords::encode(4) | stream::Stride::encode(sizeof(RigVertex));
  // Starts count from word 9, so 0, 1, 2 and 3 are words 9, 10, 11 and 12. Each count is 1
  // although there are two elements, because one word holds both: the first in its low 16 bits,
  // the second in its high 16.
  return {2, 1, 0, 1, 1, 1, 2, 1, 3, control | lastControl << 16, components | components << 16, 0, pair | pair << 16};
}

}  // namespace

/// The vertex program moves both inputs to its outputs: the position, and the value as the first colour and as
/// texture set 0. The pixel program exports the colour, or the set where sprites replace it, or, textured, the texel
/// that the set names on unit 0: colours are held in [0, 1], coordinates are not.
void DrawRig::loadVornPrograms() {
  const auto fetchSection = VornFetchSection();
  std::vector<std::byte> fetchCode(layer.draw.getFetchCodeSize(BytesOf(fetchSection)));
  const auto fetch = layer.draw.createFetchProgram(BytesOf(fetchSection), fetchCode);
  layer.draw.bindFetchProgram(context, *fetch, upload(fetchCode));

  using namespace vorn_vertex;
  const std::vector<Instruction> moves = {Vector(VectorOp::Max, "o0", {"v0"}), Vector(VectorOp::Max, "o1", {"v1"}),
                                          Vector(VectorOp::Max, "o2", {"v1"})};
  // The image starts with four words, the first being the instruction count, 3 here; the
  // instructions follow directly.
  std::vector<uint32_t> image = {static_cast<uint32_t>(moves.size()), 0, 0, 0};
  const auto words = Words(moves);
  image.insert(image.end(), words.begin(), words.end());
  std::vector<std::byte> code(layer.vertex.getCodeSize(BytesOf(image)));
  vornVertexProgram_ = layer.vertex.create(BytesOf(image), code);
  layer.vertex.setInputSemantics(*vornVertexProgram_, std::array{0u, 1u});
  // The size goes in as instructions, not bytes. Unlike a Yolt program, this one is not placed in
  // the rig's memory, so the bind names no address.
  layer.vertex.uploadCode(context, code, {static_cast<uint32_t>(code.size() / sizeof(Instruction)), 0}, {});
  layer.vertex.bind(context, *vornVertexProgram_, {});
  showValues();
}

void DrawRig::bindVornPixelProgram(bool textured, uint32_t spriteMask) {
  using namespace vorn_pixel;
  const bool unified = vorn::PixelUnitClassOf(chipFamily) == vorn::PixelUnitClass::Unified;
  // The colour lands in temporary 0, the set in 2 and a texel in 1; colour 1, which nothing sends, goes to 3. What
  // is shown goes out as colour 0 through a multiply by one.
  constexpr uint32_t kColor = 0, kTexel = 1, kSet = 2, kUnused = 3;
  // A texture wins over sprites: textured gives 1 whatever the mask, a mask alone gives 2, and
  // neither gives 0.
  const uint32_t shown = textured ? kTexel : spriteMask != 0 ? kSet : kColor;
  // Colour and alpha have source lists of their own, so both have to name the shown temporary;
  // otherwise alpha would come from another one.
  vorn_pixel::Alu move{.rgb = Op(0, {Rgb(0, Triple::Xyz), RgbIn(Inline::One), RgbIn(Inline::Zero)}),
                       .alpha = Op(0, {Al(0, 3), AlIn(Inline::One), AlIn(Inline::Zero)}),
                       .rgbSources = {{{false, shown}, {false, shown}, {false, shown}}},
                       .alphaSources = {{{false, shown}, {false, shown}, {false, shown}}}};
  std::vector<vorn::PixelInstruction> records;
  // Has to come before the move, which reads the temporary that this fills.
  if (textured)
    records.push_back(unified ? UnifiedTexture(px::TextureOpcode::Sample, kSet, kTexel, 0)
                              : TextureRecord(px::TextureOpcode::Sample, kSet, kTexel, 0));
  records.push_back(AluRecord(move, chipFamily));
  // The end mark belongs on the last record, so it is set once all of them are in place.
  if (unified) un::head::ProgramEnd::set(records.back().words[0], true);
  vorn::PixelProgramHead head{.instructionCount = static_cast<uint32_t>(records.size()), .inputs = 3, .temporaries = 3};
  // In the order in which the inputs arrive: colour 0, colour 1, then the set. Colour 1 gets a
  // temporary that nothing reads, so it cannot overwrite the others.
  const uint32_t inputs[] = {kColor, kUnused, kSet};
  for (unsigned n = 0; n < 3; ++n)
    head.inputWords[n] =
        unified ? px::input_word::UnifiedRegister::encode(inputs[n]) : px::input_word::Register::encode(inputs[n]);
  std::vector<std::byte> section(sizeof head + records.size() * sizeof(vorn::PixelInstruction));
  std::memcpy(section.data(), &head, sizeof head);
  std::memcpy(section.data() + sizeof head, records.data(), section.size() - sizeof head);

  std::vector<std::byte> code(layer.pixel.getCodeSize(section));
  vornPixelProgram_ = layer.pixel.create(context, section, code);
  // Upload and bind have to name the same slot, and every program goes to this one, replacing the
  // last.
  const hw::ProgramExtent slot{0, 0};
  layer.pixel.uploadCode(context, code, vornPixelProgram_->size, slot);
  layer.pixel.bind(context, *vornPixelProgram_, {.slot = slot}, spriteMask);
  // The sprite's t runs down its rows, as the Yolt rig's flag asks.
  layer.state.setPointSpriteCoords(context, 0, 1, 1, 0);
  std::array<uint32_t, hw::output_description::kWords> outputs{};
  // These are the two outputs that the vertex program writes besides the position; the rest stay
  // zero.
  outputs[hw::output_description::kColor0] = outputs[hw::output_description::kTextureSets] = 4;
  layer.vertex.setInterpolatorControl(context, outputs, spriteMask | hw::interpolator_flags::kSpriteOriginFlipped);
}

// Also the way back from bindTexture, whose program stays bound until this replaces it.
void DrawRig::showValues(uint32_t spriteMask) { bindPixelProgram(false, spriteMask); }

void DrawRig::bindTexture(const hw::SurfaceDescription& texture, const hw::SamplerParameterBlock& sampler,
                          uint32_t spriteMask) {
  const auto record = layer.texture.createTextureRecord();
  // The surface and the sampler both go into one record, which has to be complete before it is
  // emitted. The binding only points at it, and it is gone when this returns.
  layer.texture.buildTextureFromSurface(context, texture, *record);
  layer.texture.packSamplerWords(context, sampler, *record);
  const hw::TextureBinding binding{.record = record.get(), .lodBias = sampler.lodBias};
  layer.texture.emitUnitsByMask(context, hw::TextureStage::Pixel, 1, 1, {&binding, 1});
  bindPixelProgram(true, spriteMask);
}

// Undoes the viewport that bindTargets set. On a target 64 wide, x = 16 gives 2 * 16 / 64 - 1 =
// -0.5; with w = 2 that becomes -1, which the divide by w turns back into -0.5. Depth goes the
// same way with a size of 1, so 0.5 becomes 0.
RigVertex DrawRig::at(float x, float y, const Color& value, float depth, float w) const {
  const hw::SurfaceDescription& target = targets.color.targets[0].surface;
  const auto clip = [w](float window, uint32_t size) { return (2 * window / static_cast<float>(size) - 1) * w; };
  return {{clip(x, target.width), clip(y, target.height), clip(depth, 1), w}, value};
}

// The streams stay bound, so a caller may issue draws of its own after this. The index range
// includes its end, so three vertices give 0 to 2; an empty list sets none, as its size less one
// would wrap.
void DrawRig::setVertices(const std::vector<RigVertex>& vertices) {
  const hw::SurfaceAddressRef memory = upload(vertices);
  const auto bytes = static_cast<uint32_t>(vertices.size() * sizeof(RigVertex));
  layer.draw.setVertexStream(context, {&memory, 0, bytes}, 0);
  // A Vorn element is a stream of its own: the value's starts after the position.
  if (IsVornFamily(chipFamily)) layer.draw.setVertexStream(context, {&memory, sizeof(Color), bytes}, 1);
  // A chip that does not stop its fetches at a stream's end clamps every index to the range it is told, as the
  // driver tells it before each draw: untold, every index reads the first vertex.
  if (!caps.draw.clampsFetches && !vertices.empty())
    layer.draw.setIndexRange(context, 0, static_cast<uint32_t>(vertices.size() - 1));
}

void DrawRig::draw(hw::HwPrimitive primitive, const std::vector<RigVertex>& vertices) {
  setVertices(vertices);
  layer.draw.drawAuto(context, primitive, static_cast<uint32_t>(vertices.size()), false, 1);
}

// Draws one point at the viewport's centre, as large as the target, so it covers everything only
// while the viewport and scissor are those of bindTargets. It goes through the bound pixel
// program: with a texture bound, the value is a coordinate and not the colour.
void DrawRig::fillTarget(const Color& value, float depth) {
  const hw::SurfaceDescription& target = targets.color.targets[0].surface;
  layer.state.setPointSize(context, static_cast<float>(target.width), static_cast<float>(target.height));
  draw(hw::HwPrimitive::Points, {{{0, 0, 2 * depth - 1, 1}, value}});
  layer.state.setPointSize(context, 1, 1);
}

void DrawRig::access(hw::PixelDirection direction, const hw::SurfaceDescription& surface, std::byte* pixels) {
  // Draws recorded so far have to finish before the CPU touches the surface: a read would miss
  // them, and a write would change what they see. This also adds one to submissions.
  submit();
  const uint32_t block = GetSurfaceFormatInfo(surface.format).blockWidth;
  // Sizes count blocks, rounded up: a width of 10 in blocks of 4 is 3 elements. The block's width
  // serves for the height too, so blocks are taken to be square.
  const auto elements = [block](uint32_t size) { return static_cast<int>(DivideRoundingUp(size, block)); };
  layer.surface.accessDepthStencilPixels(context, {direction,
                                                   &surface,
                                                   IsDepthFormat(surface.format),
                                                   nullptr,
                                                   cpu(surface.memory),
                                                   pixels,
                                                   {0, 0, elements(surface.width), elements(surface.height)}});
}

std::vector<uint32_t> DrawRig::read(const hw::SurfaceDescription& surface) {
  const uint32_t bytes = GetSurfaceFormatInfo(surface.format).bytesPerElement();
  // Rounded up to whole words: 3 x 3 elements of 2 bytes are 18 bytes, so 5 words, with zeros in
  // what is left of the last.
  std::vector<uint32_t> words(DivideRoundingUp(surface.width * surface.height * bytes, 4));
  access(hw::PixelDirection::Read, surface, reinterpret_cast<std::byte*>(words.data()));
  return words;
}

void DrawRig::write(const hw::SurfaceDescription& surface, std::span<const std::byte> elements) {
  // One access path serves both directions and takes a pointer that it may write through, so the
  // constant input is copied. No length goes with that pointer: the elements have to cover the
  // whole surface.
  std::vector<std::byte> copy(elements.begin(), elements.end());
  access(hw::PixelDirection::Write, surface, copy.data());
}

}  // namespace vek::test
