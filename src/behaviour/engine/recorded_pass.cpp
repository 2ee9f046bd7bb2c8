/*
 * Holds back some of the draws that follow a clear, copying their indices and state into a pass,
 * and draws them later in the order they came. RecordDraw is a state machine that starts at
 * AfterClear, goes through DepthPass or AfterDepthPass to BlendPass, and falls back to Off at a
 * draw that does not fit; its result is true when the draw was taken into the pass.
 * ReplayRecordedPass then sets each draw's state, issues it through the engine's own draw hook and
 * puts the previous state back. The recorded draws share one index array, in which each knows its
 * first index and count.
 */
#include "behaviour/engine/recorded_pass.h"

#include <algorithm>
#include <functional>

#include "behaviour/engine/engine_hook_object.h"
#include "behaviour/engine/engine_hooks.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/state_record.h"
#include "gl/vertex/stream/index_span.h"

namespace vek::behaviour {

using context::Slot;
using gl::DriverContext;
using gl::GLStateRecord;
using shader::TextureTarget;

namespace {

/// The arrays that the engine's recorded passes draw from: positions and the first unit's coordinates; and those
/// with colours too.
constexpr uint32_t kPositionsAndCoordinates = 1u << 0 | 1u << 3;
// Bits 0 and 3 make 0x9, and bit 2 brings it to 0xD.
constexpr uint32_t kWithColors = kPositionsAndCoordinates | 1u << 2;

/// What the recording rules read of the state before a draw.
struct PassConditions {
  /// Blending, and no logic operation in its place.
  bool blends = false;
  // Neither a vertex nor a fragment program is enabled.
  bool fixedFunction = false;
  // All four channels are written; one masked channel makes it false.
  bool writesColor = false;
  // Red, green and blue are zero; alpha does not count.
  bool blackColor = false;
  // False when the near and far values are equal, which puts the whole draw at a single depth.
  bool depthRangeOpen = false;
  uint32_t arrays = 0;
  // The colour factors only; the alpha factors are not looked at.
  GLenum source = GL_ONE, destination = GL_ZERO;
  bool alphaTest = false, depthTest = false;
};

// Taken once for each draw, so every rule in RecordDraw judges the same moment, even after a
// replay has run in between.
PassConditions ReadConditions(EngineHookObject& object) {
  GLStateRecord& state = *object.context.state;
  DriverContext& driver = *object.context.driver;
  GLfloat color[4] = {};
  gl::Execute<Slot::GetFloatv>(driver, GLenum{GL_CURRENT_COLOR}, color);
  const context::DepthRange& range = state.transform.depthRange;
  return {.blends = gl::IsEnabledCore(state, GL_BLEND) && !gl::IsEnabledCore(state, GL_COLOR_LOGIC_OP),
          .fixedFunction =
              !gl::IsEnabledCore(state, GL_VERTEX_PROGRAM_ARB) && !gl::IsEnabledCore(state, GL_FRAGMENT_PROGRAM_ARB),
          .writesColor = std::ranges::all_of(state.framebuffer.colorMask, std::identity{}),
          .blackColor = color[0] == 0.0f && color[1] == 0.0f && color[2] == 0.0f,
          .depthRangeOpen = range.zNear != range.zFar,
          .arrays = driver.arrays.enabledMask,
          .source = state.fragmentOps.blendFactors.srcRgb,
          .destination = state.fragmentOps.blendFactors.dstRgb,
          .alphaTest = gl::IsEnabledCore(state, GL_ALPHA_TEST),
          .depthTest = gl::IsEnabledCore(state, GL_DEPTH_TEST)};
}

// True for no arrays at all, too. With 0xD allowed, 0x9 passes, while 0x19 leaves 0x10 over and
// fails.
bool OnlyArrays(uint32_t arrays, uint32_t allowed) { return (arrays & ~allowed) == 0; }

void ReadMatrix(DriverContext& driver, GLenum which, std::array<GLfloat, 16>& matrix) {
  gl::Execute<Slot::GetFloatv>(driver, which, matrix.data());
}

/// Copies the draw and its indices in; false when the pass is full, or the indices are not in client memory.
bool TakeSnapshot(EngineHookObject& object, SnapshotKind kind, GLenum mode, GLsizei count, GLenum type,
                  const void* indices) {
  // Every refusal comes before the first change, so a false result leaves the pass as it was. The
  // vertex arrays are not copied and the replay does not set them, so it has to run while they
  // still hold this draw's vertices.
  RecordedPass& pass = object.recordedPass;
  DriverContext& driver = *object.context.driver;
  const uint32_t indexSize = gl::IndexTypeSize(type);
  if (pass.snapshots.size() >= RecordedPass::kMaxSnapshots || indexSize == 0 || !indices || count <= 0 ||
      gl::BoundBuffer(object.context, gl::BufferTarget::ElementArray))
    return false;
  // Each recorded draw keeps three words of its own in the block beside its indices.
  const size_t words = pass.indices.size() + static_cast<size_t>(count) + 3 * (pass.snapshots.size() + 1);
  // A first draw of 500 indices needs 503 words, 2012 bytes; a second of 300 brings the sum to 500
  // + 300 + 6 = 806 words, 3224 bytes.
  if (words * sizeof(uint32_t) > RecordedPass::kIndexBlockBytes) return false;

  const gl::IndexSpan span = {static_cast<const std::byte*>(indices), indexSize, static_cast<uint32_t>(count)};
  // A position and not a pointer, because the array may move as later draws are added.
  const auto first = static_cast<uint32_t>(pass.indices.size());
  // Indices of any size are widened to 32 bits, so the replay can draw them all as
  // GL_UNSIGNED_INT.
  span.visit([&](auto indexAt) {
    for (uint32_t i = 0; i < span.count; ++i) pass.indices.push_back(indexAt(i));
  });

  GLStateRecord& state = *object.context.state;
  const context::TextureImageUnitState& unit = state.texture.imageUnits[0];
  DrawSnapshot& snapshot = pass.snapshots.emplace_back();
  snapshot = {.kind = kind,
              .mode = mode,
              .firstIndex = first,
              .indexCount = span.count,
              .blendSource = state.fragmentOps.blendFactors.srcRgb,
              .blendDestination = state.fragmentOps.blendFactors.dstRgb,
              .blendColor = state.fragmentOps.blendColor,
              .alphaTest = gl::IsEnabledCore(state, GL_ALPHA_TEST),
              .stencilTest = gl::IsEnabledCore(state, GL_STENCIL_TEST),
              .fog = gl::IsEnabledCore(state, GL_FOG),
              .blend = gl::IsEnabledCore(state, GL_BLEND),
              .depthTest = gl::IsEnabledCore(state, GL_DEPTH_TEST),
              .depthMask = state.framebuffer.depthMask,
              .depthFunc = state.fragmentOps.depthFunc,
              .depthNear = state.transform.depthRange.zNear,
              .depthFar = state.transform.depthRange.zFar};
  ReadMatrix(driver, GL_MODELVIEW_MATRIX, snapshot.modelview);
  ReadMatrix(driver, GL_PROJECTION_MATRIX, snapshot.projection);
  gl::Execute<Slot::GetFloatv>(driver, GLenum{GL_CURRENT_COLOR}, &snapshot.color[0]);
  const GLint active = state.texture.activeUnit;
  // Texture enables belong to the active unit, so unit 0 has to be active while they are read; the
  // application's unit comes back right after.
  gl::Execute<Slot::ActiveTexture>(driver, GLenum{GL_TEXTURE0});
  // The cube map is asked first because it takes precedence over the 2D texture when both are
  // enabled.
  snapshot.textureTarget = gl::IsEnabledCore(state, GL_TEXTURE_CUBE_MAP) ? GL_TEXTURE_CUBE_MAP
                           : gl::IsEnabledCore(state, GL_TEXTURE_2D)     ? GL_TEXTURE_2D
                                                                         : 0;
  gl::Execute<Slot::ActiveTexture>(driver, static_cast<GLenum>(GL_TEXTURE0 + active));
  snapshot.texture =
      unit.boundName(snapshot.textureTarget == GL_TEXTURE_CUBE_MAP ? TextureTarget::CubeMap : TextureTarget::Texture2D);
  return true;
}

void SetCapability(DriverContext& driver, GLenum cap, bool on) {
  if (on) {
    gl::Execute<Slot::Enable>(driver, cap);
  } else {
    gl::Execute<Slot::Disable>(driver, cap);
  }
}

/// The state that the replay changes, put back when it is done.
class ReplayedState {
 public:
  // Saves first and changes last: the element buffer and the active unit are altered only after
  // their old values are stored.
  explicit ReplayedState(EngineHookObject& object) : object_(object), driver_(*object.context.driver) {
    GLStateRecord& state = *object.context.state;
    depthTest_ = gl::IsEnabledCore(state, GL_DEPTH_TEST);
    blend_ = gl::IsEnabledCore(state, GL_BLEND);
    depthMask_ = state.framebuffer.depthMask;
    depthFunc_ = state.fragmentOps.depthFunc;
    range_ = state.transform.depthRange;
    factors_ = state.fragmentOps.blendFactors;
    activeUnit_ = state.texture.activeUnit;
    texture_ = state.texture.imageUnits[0].boundName(TextureTarget::Texture2D);
    gl::Execute<Slot::GetIntegerv>(driver_, GLenum{GL_MATRIX_MODE}, &matrixMode_);
    ReadMatrix(driver_, GL_MODELVIEW_MATRIX, modelview_);
    ReadMatrix(driver_, GL_PROJECTION_MATRIX, projection_);
    gl::Execute<Slot::GetFloatv>(driver_, GLenum{GL_CURRENT_COLOR}, &color_[0]);
    // The replay passes its indices as a client pointer, which would be read as an offset while an
    // element buffer is bound.
    if (gl::BoundBuffer(object.context, gl::BufferTarget::ElementArray)) {
      GLint name = 0;
      gl::Execute<Slot::GetIntegerv>(driver_, GLenum{GL_ELEMENT_ARRAY_BUFFER_BINDING}, &name);
      elementBuffer_ = static_cast<GLuint>(name);
      gl::Execute<Slot::BindBuffer>(driver_, GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLuint{0});
    }
    // bindTexture works on unit 0, and this keeps that unit active for the whole replay.
    gl::Execute<Slot::ActiveTexture>(driver_, GLenum{GL_TEXTURE0});
  }
  ~ReplayedState() {
    SetCapability(driver_, GL_DEPTH_TEST, depthTest_);
    SetCapability(driver_, GL_BLEND, blend_);
    gl::Execute<Slot::DepthMask>(driver_, GLboolean{depthMask_});
    gl::Execute<Slot::DepthFunc>(driver_, depthFunc_);
    gl::Execute<Slot::DepthRange>(driver_, double{range_.zNear}, double{range_.zFar});
    // apply sets colour and alpha factors alike through BlendFunc, so all four have to be put back
    // separately.
    gl::Execute<Slot::BlendFuncSeparate>(driver_, factors_.srcRgb, factors_.dstRgb, factors_.srcAlpha,
                                         factors_.dstAlpha);
    loadMatrix(GL_PROJECTION, projection_);
    loadMatrix(GL_MODELVIEW, modelview_);
    // Has to follow the two loads, each of which changes the matrix mode.
    gl::Execute<Slot::MatrixMode>(driver_, static_cast<GLenum>(matrixMode_));
    gl::Execute<Slot::Color4fv>(driver_, static_cast<const GLfloat*>(&color_[0]));
    bindTexture(texture_);
    // Has to follow the texture, which belongs to unit 0.
    gl::Execute<Slot::ActiveTexture>(driver_, static_cast<GLenum>(GL_TEXTURE0 + activeUnit_));
    if (elementBuffer_) gl::Execute<Slot::BindBuffer>(driver_, GLenum{GL_ELEMENT_ARRAY_BUFFER}, elementBuffer_);
  }
  ReplayedState(const ReplayedState&) = delete;
  ReplayedState& operator=(const ReplayedState&) = delete;

  // Sets only state that the constructor saved; anything added here must be saved and restored
  // there as well.
  void apply(const DrawSnapshot& snapshot, bool farEnd) {
    SetCapability(driver_, GL_DEPTH_TEST, snapshot.depthTest);
    gl::Execute<Slot::DepthFunc>(driver_, snapshot.depthFunc);
    gl::Execute<Slot::DepthMask>(driver_, GLboolean{snapshot.depthMask});
    double zNear = snapshot.depthNear, zFar = snapshot.depthFar;
    // Squeezes the draw into the last thousandth of the depth range: 0 to 1 becomes 0.999 to 1.
    // With a GL_LESS or GL_LEQUAL test it then shows only where the stored depth is at least
    // 0.999, so behind what was drawn nearer in the meantime. Kinds with the kKeepsDepthRange bit
    // stay where they were.
    if (farEnd && !(static_cast<uint32_t>(snapshot.kind) & kKeepsDepthRange)) {
      zNear += 0.999;
      zFar = zFar * 0.001 + 0.999;
    }
    gl::Execute<Slot::DepthRange>(driver_, zNear, zFar);
    // Blending is the cores' here whatever the surfaces' size: there are no blend program flags to restore instead.
    SetCapability(driver_, GL_BLEND, snapshot.blend);
    // The snapshot holds one pair of factors, which serves colour and alpha.
    gl::Execute<Slot::BlendFunc>(driver_, snapshot.blendSource, snapshot.blendDestination);
    loadMatrix(GL_PROJECTION, snapshot.projection);
    loadMatrix(GL_MODELVIEW, snapshot.modelview);
    gl::Execute<Slot::Color4fv>(driver_, static_cast<const GLfloat*>(&snapshot.color[0]));
    bindTexture(snapshot.texture);
  }

 private:
  void loadMatrix(GLenum mode, const std::array<GLfloat, 16>& matrix) {
    gl::Execute<Slot::MatrixMode>(driver_, mode);
    gl::Execute<Slot::LoadMatrixf>(driver_, static_cast<const GLfloat*>(matrix.data()));
  }
  /// Through the engine's own bind, so that its view of unit 0 follows; it ignores name 0, which the core takes.
  void bindTexture(GLuint name) {
    if (object_.context.state->texture.imageUnits[0].boundName(TextureTarget::Texture2D) == name) return;
    if (name == 0) return gl::Execute<Slot::BindTexture>(driver_, GLenum{GL_TEXTURE_2D}, name);
    EngineBindTextureHook(driver_, GL_TEXTURE_2D, name);
  }

  EngineHookObject& object_;
  DriverContext& driver_;
  bool depthTest_ = false, blend_ = false, depthMask_ = true;
  GLenum depthFunc_ = GL_LESS;
  context::DepthRange range_;
  gl::BlendFactors factors_;
  GLint activeUnit_ = 0, matrixMode_ = GL_MODELVIEW;
  // An elementBuffer_ of 0 means that none was bound, and the destructor then leaves the binding
  // alone.
  GLuint texture_ = 0, elementBuffer_ = 0;
  std::array<GLfloat, 16> modelview_{}, projection_{};
  Vec4 color_{};
};

/// A depth-only draw in front of the blended ones turns into one that writes no colour and needs no texture.
void StripColorPass(EngineHookObject& object, const PassConditions& at) {
  RecordedPass& pass = object.recordedPass;
  DriverContext& driver = *object.context.driver;
  // While the mask stays off, ReadConditions reports writesColor as false for the draws that
  // follow.
  gl::Execute<Slot::ColorMask>(driver, GLboolean{GL_FALSE}, GLboolean{GL_FALSE}, GLboolean{GL_FALSE},
                               GLboolean{GL_FALSE});
  gl::Execute<Slot::Disable>(driver, GLenum{GL_BLEND});
  GLStateRecord& state = *object.context.state;
  const bool multisampled = gl::IsEnabledCore(state, GL_MULTISAMPLE) ||
                            gl::IsEnabledCore(state, GL_SAMPLE_ALPHA_TO_COVERAGE) ||
                            gl::IsEnabledCore(state, GL_SAMPLE_COVERAGE);
  // With two or more samples and multisampling in use, the alpha test and the texture stay as they
  // are.
  if (object.samples >= 2 && multisampled) return;
  // Without an alpha test the texture could only change the colour, which is masked already. With
  // one, its alpha decides which fragments write depth, so the texture goes only if it is listed,
  // and then the test goes too.
  const bool stripTexture = !at.alphaTest || pass.textureListed;
  if (pass.textureListed) {
    gl::Execute<Slot::Disable>(driver, GLenum{GL_ALPHA_TEST});
    pass.textureDisabled = true;
  }
  if (!stripTexture) return;
  gl::Execute<Slot::ActiveTexture>(driver, GLenum{GL_TEXTURE0});
  gl::Execute<Slot::Disable>(driver, GLenum{GL_TEXTURE_2D});
}

}  // namespace

// Keeps the answer in a flag, so StripColorPass does not have to search the list at each draw.
void RecordedPass::testTextureListed(GLuint name) { textureListed = std::ranges::count(textures, name) != 0; }

void RecordedPass::addListedTexture(GLuint name) {
  if (std::ranges::count(textures, name) == 0) textures.push_back(name);
}

// On false the caller still has the draw to make. Any replay has finished by then, so the recorded
// draws come before it.
bool RecordDraw(EngineHookObject& object, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  RecordedPass& pass = object.recordedPass;
  const PassConditions at = ReadConditions(object);
  const bool withBlocks = pass.mode == PassMode::RecordWithBlocks;
  const auto snapshot = [&](SnapshotKind kind) { return TakeSnapshot(object, kind, mode, count, type, indices); };
  const auto replay = [&](bool farEnd) {
    ReplayRecordedPass(object, farEnd);
    // Also ends the recording when the pass is empty and the replay had nothing to do.
    pass.state = RecordingState::Off;
  };
  switch (pass.state) {
    case RecordingState::Off: return false;
    case RecordingState::AfterClear:
      // The first draw after the clear must look like a depth pass: blended, black and with
      // exactly the position and coordinate arrays. Anything else ends the recording before it has
      // begun.
      if (!(at.blends && at.fixedFunction && at.writesColor && at.blackColor && at.depthRangeOpen &&
            at.arrays == kPositionsAndCoordinates)) {
        pass.state = RecordingState::Off;
        return false;
      }
      if (!withBlocks) {
        pass.state = RecordingState::AfterDepthPass;
        return false;
      }
      // The factors GL_ZERO and GL_ONE give 0 * source + 1 * destination, which leaves the colour
      // buffer as it is. Longer draws, over 500 indices, are not held back.
      if (at.source == GL_ZERO && at.destination == GL_ONE && at.depthTest && count <= 500 &&
          snapshot(SnapshotKind::DepthOnly)) {
        pass.state = RecordingState::DepthPass;
        return true;
      }
      // The colour is black on this path, so the test below cannot pass: what is recorded gets
      // replayed and the state goes to Off.
      pass.state = RecordingState::AfterDepthPass;
      [[fallthrough]];
    case RecordingState::AfterDepthPass:
      if (at.blends && at.fixedFunction && at.writesColor && at.arrays == kPositionsAndCoordinates && !at.blackColor &&
          at.source != GL_ZERO) {
        const bool taken = snapshot(SnapshotKind::Blended);
        pass.state = taken ? RecordingState::BlendPass : RecordingState::Off;
        return taken;
      }
      // A draw that is not the expected blended one ends the recording; what was held back is
      // drawn first, at its own depth range.
      replay(false);
      return false;
    case RecordingState::DepthPass:
      if (!(at.blends && at.fixedFunction && at.writesColor && at.depthRangeOpen &&
            OnlyArrays(at.arrays, kWithColors))) {
        replay(false);
        return false;
      }
      // Draws that add colour are held back one after another without leaving this state.
      if (at.source != GL_ZERO) {
        const bool taken = snapshot(SnapshotKind::Other);
        if (!taken) pass.state = RecordingState::Off;
        return taken;
      }
      // A source factor of GL_ZERO marks the next depth pass. It is not recorded, so it is drawn
      // ahead of the draws held back.
      pass.state = RecordingState::AfterDepthPass;
      return false;
    case RecordingState::BlendPass:
      // Black draws that add no colour are drawn at once, stripped to their depth, and the state
      // stays, so any number of them can pass before the blended draws are replayed.
      if (OnlyArrays(at.arrays, kPositionsAndCoordinates) && at.writesColor && at.blackColor && at.fixedFunction &&
          at.blends && at.source == GL_ZERO) {
        StripColorPass(object, at);
        return false;
      }
      // The draw that ends the pass is drawn by the replay, after those recorded before it.
      if (!withBlocks || pass.snapshots.empty()) {
        // Replayed before the current draw, which the caller then makes itself.
        replay(true);
        return false;
      }
      const bool taken = snapshot(SnapshotKind::Other);
      if (taken) replay(true);
      return taken;
  }
  return false;
}

void ReplayRecordedPass(EngineHookObject& object, bool farEnd) {
  RecordedPass& pass = object.recordedPass;
  // The flag turns away a nested call from the hooks that the replay goes through; such a call
  // would clear the arrays while the loop below reads them.
  if (pass.snapshots.empty() || pass.replaying) return;
  pass.replaying = true;
  {
    // The inner block puts the state back while the replaying flag is still set, because the
    // restoring may go through the engine's bind hook as well.
    ReplayedState state(object);
    for (const DrawSnapshot& snapshot : pass.snapshots) {
      state.apply(snapshot, farEnd);
      // The pointer is formed only now, when the index array no longer grows.
      EngineDrawElementsHook(*object.context.driver, snapshot.mode, static_cast<GLsizei>(snapshot.indexCount),
                             GL_UNSIGNED_INT, static_cast<const void*>(pass.indices.data() + snapshot.firstIndex));
    }
  }
  pass.snapshots.clear();
  pass.indices.clear();
  pass.replaying = false;
}

}  // namespace vek::behaviour
