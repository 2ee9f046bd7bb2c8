/*
 * Intercepts the OpenGL calls of a game engine, keeps a shadow of what the engine asked for in an
 * EngineHookObject, and passes on, alters, delays or drops each command. When a context has no
 * such object the hooks pass commands through nearly unchanged. Program binds are mostly deferred:
 * the bind hook stores a requested name, and hooks that act on the bound program make it current
 * first. Upload hooks recognise textures and programs by content, clear and depth hooks follow the
 * frame's phases, and the draw hook uses all of this to record draws, rewrite shadow volumes and
 * select program variants.
 */
#include "behaviour/engine/engine_hooks.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "behaviour/client_images.h"
#include "behaviour/engine/engine_hook_object.h"
#include "device/hw_context.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/flush.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/app_hook_operations.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/commands/fragment_ops.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"
#include "gl/texture/commands/texture_commands.h"

namespace vek::behaviour {

using context::Slot;
using gl::DriverContext;
using gl::GLStateRecord;
using program::ProgramStage;

namespace {

// The six cube face enumerants are consecutive, from positive X to negative Z, so a range test
// covers them. GL_TEXTURE_CUBE_MAP itself lies outside the range.
bool IsCubeFace(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// Any target other than the vertex one counts as Fragment, so callers that must tell an invalid
// target apart have to test it themselves.
ProgramStage StageOfTarget(GLenum target) {
  return target == GL_VERTEX_PROGRAM_ARB ? ProgramStage::Vertex : ProgramStage::Fragment;
}

/// The engine's view follows the unit that the application made active.
EngineHookObject* EngineOn(DriverContext& context) {
  // Hooks that index per-unit tables such as boundTexture need this call rather than EngineObject,
  // because only here is activeUnit brought up to date. The result is null when the context has no
  // engine object, and callers must then take the plain path.
  EngineHookObject* object = EngineObject(context);
  if (object) object->variants.activeUnit = context.state->texture.activeUnit;
  return object;
}

/// The RGBA bytes of an upload when they may be read: client memory, no unpack buffer, the default unpack state.
std::span<const uint8_t> ReadableImage(const DriverContext& context, GLenum format, GLenum type, GLsizei width,
                                       GLsizei height, const void* pixels, size_t bytesPerTexel) {
  // Sizes that are zero or negative are turned away before the casts, where a negative one would
  // become a huge size_t. The product is formed in size_t, so it does not overflow int: 32 x 32
  // texels of 4 bytes give 4096. The span borrows the application's memory and is good only during
  // the call, and an empty span means that the content must not be looked at.
  if (width <= 0 || height <= 0) return {};
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerTexel;
  if (!ClientImageHolds(context, format, type, width, height, pixels, bytes)) return {};
  return {static_cast<const uint8_t*>(pixels), bytes};
}

/// The bytes of the first texel that mark the faces which are not normals.
constexpr uint8_t kNotNormals[] = {0, 2, 4, 12, 17};

/// A 32-wide RGB8 cube face given as RGBA bytes is a normal map: it is stored as packed 10:10:10:2 normals. False when
/// the upload is not one.
bool UploadPackedNormals(DriverContext& context, EngineHookObject& object, GLenum target, GLint level,
                         GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type,
                         const void* pixels, bool checkFirstByte) {
  // The cheap tests on the arguments come first, so the pixels are read only for a level 0 face
  // that could be a normal map. The height is not tested here.
  if (format != GL_RGBA || type != GL_UNSIGNED_BYTE || internalFormat != GL_RGB8 || width != 32 || level != 0 ||
      !IsCubeFace(target))
    return false;
  const std::span<const uint8_t> image = ReadableImage(context, format, type, width, height, pixels, 4);
  if (image.empty()) return false;
  // Only callers that pass checkFirstByte are this strict: a face whose first byte is 12 is left
  // alone for them, but is packed for GameTexImage2D, which passes false.
  if (checkFirstByte && std::ranges::count(kNotNormals, image[0]) != 0) return false;
  // Four bytes become one 32-bit word, so a 32 x 32 face of 4096 bytes gives 1024 words. The
  // vector owns them and must outlive the upload below, which reads from it.
  const std::vector<uint32_t> words = PackNormals(image.data(), image.size() / 4);
  if (context.hw->caps().surface.format(SurfaceFormat::SignedRgb10A2) != 0) {
    gl::FlushPendingWork(context);
    gl::RecordGLError(*context.state,
                      gl::TexImageInStoredFormatCore(context, {2, target, level, {.extent = {width, height}}, border},
                                                     gl::TexFormat::SignedNormals, words.data()));
  } else {
    // Without the signed format the normals keep their bits, and sample as unsigned ones.
    gl::Execute<Slot::TexImage2D>(context, target, level, GLint{GL_RGB10_A2}, width, height, border, GLenum{GL_RGBA},
                                  GLenum{GL_UNSIGNED_INT_2_10_10_10_REV}, static_cast<const void*>(words.data()));
  }
  // Told for each face that is stored packed. The copy hooks make the opposite call,
  // forgetConvertedCubeMap, when framebuffer content replaces level 0 of a face.
  object.variants.addConvertedCubeMap();
  // True means that the image has already been stored, so the caller must return without issuing
  // its own upload, which would overwrite the packed normals.
  return true;
}

void MatchUpload(DriverContext& context, EngineHookObject& object, GLenum target, GLint level, GLint internalFormat,
                 GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
  const bool bytes = type == GL_UNSIGNED_BYTE && (format == GL_RGBA || format == GL_BGRA);
  // The fingerprint match is made even when the bytes can't be read or are in another layout. It
  // then gets the size and formats with an empty image.
  const std::span<const uint8_t> image =
      bytes ? ReadableImage(context, format, type, width, height, pixels, 4) : std::span<const uint8_t>{};
  object.variants.matchFingerprint(object.fingerprints, target, level, static_cast<GLenum>(internalFormat), width,
                                   height, false, format, type, image);
}

/// The 16 x 16 texture whose texels are all white and alike.
void RecogniseWhiteTexture(DriverContext& context, EngineHookObject& object, GLenum target, GLsizei width,
                           GLsizei height, GLenum format, GLenum type, const void* pixels) {
  ProgramVariantSet& set = object.variants;
  // Once a white texture is known the search is over, so the first match stays and later uploads
  // cost one comparison.
  if (set.whiteTexture != 0 || format != GL_RGBA || type != GL_UNSIGNED_BYTE || width != 16 || height != 16 ||
      IsCubeFace(target))
    return;
  const std::span<const uint8_t> image = ReadableImage(context, format, type, width, height, pixels, 4);
  if (image.empty()) return;
  uint32_t first = 0;
  std::memcpy(&first, image.data(), 4);
  // On a little-endian machine the mask covers red, green and blue and leaves alpha out. A first
  // texel of FF FF FF 80 passes, but the loop below compares all four bytes, so every other texel
  // must then have alpha 80 as well.
  if ((first & 0xFFFFFF) != 0xFFFFFF) return;
  for (size_t at = 4; at < image.size(); at += 4)
    if (std::memcmp(image.data() + at, &first, 4) != 0) return;
  set.whiteTexture = context.state->texture.active().boundName(shader::TextureTarget::Texture2D);
}

/// What the engine asked to be bound, before a command that works on the bound program.
void BindRequested(EngineHookObject& object, GLenum target) {
  object.makeApplicationProgramCurrent(StageOfTarget(target));
}

/// Sorts the engine's program by what its text shows: its lighting and specular passes, and its bump-mapped ones.
void ClassifyProgram(EngineHookObject& object, GLenum target, std::string_view program) {
  const bool vertex = target == GL_VERTEX_PROGRAM_ARB;
  const auto has = [&](std::string_view part) { return program.find(part) != program.npos; };
  // A vertex program needs both the exact length and the environment reference: a text of 3234
  // characters that names program.env[16] qualifies, and one of 3235 doesn't. A fragment program
  // is judged by two pieces of its text instead.
  const bool unlisted = vertex ? program.size() == 3234 && has("program.env[16]")
                               : has("MUL result.color, color, fragment.color;") && has("specular,");
  const bool listed = vertex || has("localNormal.x, localNormal.a;");
  const ProgramStage stage = StageOfTarget(target);
  // The text belongs to the program that the engine last asked for, so the name comes from the
  // requested bindings. The caller has made that program current before it loads the text.
  const GLuint name = vertex ? object.programs.requestedVertex : object.programs.requestedFragment;
  // Both calls are made whatever the tests found, with the result as an argument, so a negative
  // result is reported too. For vertex programs the second result is always true.
  object.updateProgramLists(stage, unlisted, false, name);
  object.updateProgramLists(stage, listed, true, name);
}

void SetCopyFlipParameter(EngineHookObject& object) {
  if (object.mode != EngineMode::Doom || object.samples < 2 || !object.screenCopy.flipY) return;
  // Only the second component varies: -1 when the screen copy has the window's size, 1 otherwise.
  // It goes to local parameter 4 of whichever vertex program is current, so the requested one must
  // have been bound before.
  const GLfloat values[4] = {1.0f, object.screenCopy.matchesWindow ? -1.0f : 1.0f, 1.0f, 1.0f};
  gl::Execute<Slot::ProgramLocalParameter4fvARB>(*object.context.driver, GLenum{GL_VERTEX_PROGRAM_ARB}, GLuint{4},
                                                 static_cast<const GLfloat*>(values));
}

void UpdateZFailStencil(EngineStencilState& stencil) {
  // The three operations are in the order stencil fail, depth fail, depth pass. {KEEP, INCR, KEEP}
  // is accepted, while {KEEP, KEEP, INCR} is not. Both faces must pass, since a draw may contain
  // triangles of either facing and the exchange is made for both.
  const auto zFailOnly = [](const std::array<GLenum, 3>& ops) {
    return ops[0] == GL_KEEP && ops[1] != GL_KEEP && ops[2] == GL_KEEP;
  };
  stencil.zFail = zFailOnly(stencil.front) && zFailOnly(stencil.back);
}

/// The uploads of the second and third games: every cube face of normals is packed, and the second game also looks
/// for its white texture.
template <bool FindsWhiteTexture>
void GameTexImage2D(DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                    GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  // The white texture is 16 wide and a packed face 32 wide, so the two searches never claim the
  // same upload. Faces that were packed skip the fingerprint match and the ordinary upload.
  if (EngineHookObject* object = EngineOn(context)) {
    if (FindsWhiteTexture) RecogniseWhiteTexture(context, *object, target, width, height, format, type, pixels);
    if (UploadPackedNormals(context, *object, target, level, internalFormat, width, height, border, format, type,
                            pixels, false))
      return;
    MatchUpload(context, *object, target, level, internalFormat, width, height, format, type, pixels);
  }
  gl::Execute<Slot::TexImage2D>(context, target, level, internalFormat, width, height, border, format, type, pixels);
}

/// A draw of the engine's depth-fail shadow volumes: stencil changed on depth fail, nothing else written.
bool IsShadowVolumeDraw(EngineHookObject& object) {
  GLStateRecord& state = *object.context.state;
  // The depth function is taken from the engine's recorded request and not from the GL state.
  // While the override is on, the state says GL_GREATER but the record still says GL_LEQUAL, so
  // the following volume draws are recognised too. Testing the state here would end the override
  // after one draw.
  return object.surfaceSaveEnabled && object.savedSurfaces && object.stencil.zFail &&
         object.stencil.depthFunc == GL_LEQUAL && state.fragmentOps.stencilTest[context::kFront].func == GL_ALWAYS &&
         gl::IsEnabledCore(state, GL_STENCIL_TEST) && gl::IsEnabledCore(state, GL_DEPTH_TEST) &&
         std::ranges::none_of(state.framebuffer.colorMask, std::identity{}) && !state.framebuffer.depthMask &&
         !object.frame.laterDepthWrites;
}

void SetStencilOps(GLStateRecord& state, GLenum face, const std::array<GLenum, 3>& ops) {
  gl::StencilOpSeparateCore(state, face, ops[0], ops[1], ops[2]);
}

}  // namespace

// A null text or a length of zero or less gives an empty view. The length alone sets the end, as
// ARB program strings need no terminator. The view points into the application's memory and must
// not be kept after the call.
std::string_view ProgramText(GLsizei length, const void* text) {
  if (!text || length <= 0) return {};
  return {static_cast<const char*>(text), static_cast<size_t>(length)};
}

/// Where the draw lies in the engine's frame: its depth pass after the colour clear, the shadows, and what follows.
void FollowFramePhase(EngineHookObject& object) {
  // After a colour clear, the first draw with depth writes on opens the depth pass, and the first
  // draw with them off closes it. A later draw that writes depth sets laterDepthWrites, which
  // stops shadow volumes from being rewritten until the next colour clear and depth pass, because
  // the saved depth would no longer match the scene.
  EngineFrameState& frame = object.frame;
  const bool writesDepth = object.context.state->framebuffer.depthMask;
  if (frame.colorCleared && writesDepth) {
    frame.colorCleared = frame.laterDepthWrites = false;
    object.stencil.overriding = false;
    frame.depthPrePass = true;
    object.stencil.firstShadowDraw = true;
  } else if (frame.depthPrePass) {
    if (!writesDepth) frame.depthPrePass = false;
  } else if (writesDepth) {
    frame.laterDepthWrites = true;
  }
}

/// Depth-fail volumes drawn as depth-pass ones: over the saved depth tiles, with the stencil's depth-fail and
/// depth-pass operations exchanged and the depth test turned round. The next other draw puts the engine's state back.
void DrawShadowVolumesDepthPass(EngineHookObject& object) {
  GLStateRecord& state = *object.context.state;
  EngineStencilState& stencil = object.stencil;
  if (IsShadowVolumeDraw(object)) {
    // For a run of volume draws the surfaces and state are set up by the first one, and the others
    // draw with what is already in place.
    if (stencil.overriding) return;
    gl::BindSavedSurface(object.context, *object.savedSurfaces);
    // FollowFramePhase sets the flag when a depth pass opens, and the exchange clears it, so the
    // grid is drawn once for each such pass however often the override is entered.
    if (std::exchange(stencil.firstShadowDraw, false)) gl::DrawHookPointGrid(object.context);
    // Recorded operations {KEEP, INCR, KEEP} are set as {KEEP, KEEP, INCR}. With GL_GREATER the
    // fragments that pass are the ones that failed GL_LEQUAL, so the same fragments reach the same
    // stencil operation. The stencil-fail operation can be a plain GL_KEEP because zFail holds
    // only when it already was.
    for (const auto& [face, ops] : {std::pair{GLenum{GL_FRONT}, stencil.front}, {GLenum{GL_BACK}, stencil.back}})
      gl::StencilOpSeparateCore(state, face, GL_KEEP, ops[2], ops[1]);
    if (state.fragmentOps.depthFunc != GL_GREATER) gl::DepthFuncCore(state, GL_GREATER);
    stencil.overriding = true;
    return;
  }
  // Leaving the override happens on the first draw that isn't a shadow volume, and the exchange
  // makes it happen once. The values put back are the engine's recorded ones, since the current GL
  // state holds the exchanged ones.
  if (!std::exchange(stencil.overriding, false)) return;
  if (object.savedSurfaces) gl::BindSourceSurface(object.context, *object.savedSurfaces);
  gl::DepthFuncCore(state, stencil.depthFunc);
  SetStencilOps(state, GL_FRONT, stencil.front);
  SetStencilOps(state, GL_BACK, stencil.back);
}

void EngineDrawElementsHook(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  EngineHookObject* object = EngineOn(context);
  if (!object) return gl::Execute<Slot::DrawElements>(context, mode, count, type, indices);
  // The query object lives until the function returns, so it spans the draw and every early return
  // below. The log pointer it gets may be null.
  const OcclusionLog::DrawQuery query(object->occlusionLog.get(), context);
  if (count == 0) return;
  RecordedPass& pass = object->recordedPass;
  // RecordDraw comes last in the chain, so it runs only while a recording is on and the draw
  // doesn't come from a replay. A draw that it declines is made in the normal way, and one that it
  // accepts is still drawn here in modes other than Quake4.
  const bool recorded = pass.state != RecordingState::Off && !pass.replaying && object->mode != EngineMode::Extended &&
                        RecordDraw(*object, mode, count, type, indices);
  // The second game's recorded draws are made by the replay alone.
  if (recorded && object->mode == EngineMode::Quake4) return;
  // The order matters: the phase decides whether a shadow draw may be rewritten, the rewrite sets
  // the state, the programs are chosen for the draw, and only then is it issued. Draws that
  // returned above leave the frame's phase as it was.
  FollowFramePhase(*object);
  DrawShadowVolumesDepthPass(*object);
  object->selectDrawPrograms(count);
  gl::Execute<Slot::DrawElements>(context, mode, count, type, indices);
  object->afterDraw();
}

void EngineGetProgramHook(DriverContext& context, GLenum target, GLenum pname, GLint* params) {
  // GL answers the query for the bound program, but binds are deferred, so without this step the
  // answer could describe a variant or an earlier program.
  if (EngineHookObject* object = EngineObject(context)) BindRequested(*object, target);
  gl::Execute<Slot::GetProgramivARB>(context, target, pname, params);
}

void EngineGetProgramStringHook(DriverContext& context, GLenum target, GLenum pname, void* text) {
  if (EngineHookObject* object = EngineObject(context)) BindRequested(*object, target);
  gl::Execute<Slot::GetProgramStringARB>(context, target, pname, text);
}

void EngineDisableHook(DriverContext& context, GLenum cap) {
  gl::Execute<Slot::Disable>(context, cap);
  EngineHookObject* object = EngineObject(context);
  if (!object || cap != GL_DEPTH_TEST) return;
  EngineFrameState& frame = object->frame;
  // A multisampled frame's screen passes draw without depth: the window takes its single-sampled depth for them.
  if (!frame.presentPending && frame.previousFrameStarted && object->samples > 1 &&
      !(object->mode == EngineMode::Doom && !frame.copySinceSwap) && !object->screenCopy.scaling) {
    gl::CallCurrentSurfaceHook(object->mode == EngineMode::Prey ? 2 : 1);
    frame.presentPending = true;
  }
  // Noted on every disable of the depth test, whether or not the surface hook was called, because
  // EngineEnableHook relies on it.
  frame.depthOffSinceSwap = true;
}

void EngineEnableHook(DriverContext& context, GLenum cap) {
  if (EngineHookObject* object = EngineObject(context); object && cap == GL_DEPTH_TEST) {
    // Depth testing that comes back after having been off ends the started state. In
    // EngineClearHook a colour clear is held back only while frameStarted is set, so clears after
    // this point go through at once.
    if (object->frame.depthOffSinceSwap) object->frame.frameStarted = false;
  }
  gl::Execute<Slot::Enable>(context, cap);
}

void EngineClearHook(DriverContext& context, GLbitfield mask) {
  constexpr GLbitfield kDepthStencil = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  EngineHookObject* object = EngineObject(context);
  if (!object) return gl::Execute<Slot::Clear>(context, mask);
  EngineFrameState& frame = object->frame;
  if (object->mode == EngineMode::Prey && object->samples >= 2) {
    // The third game clears colour and depth apart; the pairs are told apart to switch the depth buffer between them.
    if (mask == GL_COLOR_BUFFER_BIT) {
      // A second colour clear in a row means that no depth clear followed the first, so the
      // pairing is dropped. Setting the count to 3 keeps the tests for 2 from matching.
      if (frame.clearPairing) {
        frame.clearPairing = false;
        frame.clearCount = 3;
      } else {
        ++frame.clearCount;
        frame.clearPairing = true;
        // The colour clear is held back here, not lost. With clearCount at 1 beforehand it becomes
        // 2 and the hook returns; the depth and stencil clear that follows finds the count at 2,
        // adds the colour bit and clears everything after the surface hook was called. The early
        // return also keeps the colour clear work below from being done twice for one pair.
        if (frame.presentPending && frame.frameStarted && frame.clearCount == 2) return;
      }
    } else if (mask == kDepthStencil) {
      frame.clearPairing = false;
      if (frame.presentPending && frame.clearCount == 2 && frame.frameStarted) {
        mask |= GL_COLOR_BUFFER_BIT;
        frame.presentPending = false;
        gl::CallCurrentSurfaceHook(0);
      }
    } else if (frame.clearPairing) {
      // A clear of some other combination, such as depth alone, takes the colour bit of the clear
      // before it, and the pairing ends.
      mask |= GL_COLOR_BUFFER_BIT;
      frame.clearPairing = false;
      frame.clearCount = 3;
    }
  }
  RecordedPass& pass = object->recordedPass;
  if (mask & GL_COLOR_BUFFER_BIT) {
    // The replay has to come before the clear, since the recorded draws belong to what was on the
    // surface until now. The state is set to AfterClear only afterwards, so that the replay still
    // sees the old one.
    if (pass.state != RecordingState::Off) ReplayRecordedPass(*object, false);
    frame.colorCleared = true;
    if (pass.mode != PassMode::None) pass.state = RecordingState::AfterClear;
    if (object->occlusionLog) object->occlusionLog->endFrame();
  }
  // The blended pass keeps the depth and stencil that it was recorded over.
  if (mask == kDepthStencil && pass.state == RecordingState::BlendPass) return;
  gl::Execute<Slot::Clear>(context, mask);
}

void EngineDepthFuncHook(DriverContext& context, GLenum func) {
  // This record is what IsShadowVolumeDraw tests and what DrawShadowVolumesDepthPass puts back
  // when the override ends.
  if (EngineHookObject* object = EngineObject(context)) object->stencil.depthFunc = func;
  gl::Execute<Slot::DepthFunc>(context, func);
}

void EngineStencilOpHook(DriverContext& context, GLenum fail, GLenum zfail, GLenum zpass) {
  gl::Execute<Slot::StencilOp>(context, fail, zfail, zpass);
  if (EngineHookObject* object = EngineObject(context)) {
    object->stencil.front = object->stencil.back = {fail, zfail, zpass};
    UpdateZFailStencil(object->stencil);
  }
}

void EngineStencilOpSeparateHook(DriverContext& context, GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
  gl::Execute<Slot::StencilOpSeparate>(context, face, fail, zfail, zpass);
  if (EngineHookObject* object = EngineObject(context)) {
    // GL_FRONT_AND_BACK differs from both GL_BACK and GL_FRONT, so it passes both tests and
    // updates both records, while a single face updates its own alone.
    if (face != GL_BACK) object->stencil.front = {fail, zfail, zpass};
    if (face != GL_FRONT) object->stencil.back = {fail, zfail, zpass};
    UpdateZFailStencil(object->stencil);
  }
}

void EngineClearColorHook(DriverContext& context, GLclampf red, GLclampf green, GLclampf blue, GLclampf) {
  // The engine's screen copies are blended by their alpha, which its clears must leave at zero.
  gl::Execute<Slot::ClearColor>(context, red, green, blue, 0.0f);
}

void EngineProgramStringHook(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text) {
  constexpr std::string_view kScreenCopyComment = "# get the actual lookup color from the preturbed texture coords";
  if (EngineHookObject* object = EngineObject(context)) {
    // The text is loaded into the bound program, and the recognition below stores the requested
    // name. Binding first makes the two refer to the same program.
    BindRequested(*object, target);
    const std::string_view program = ProgramText(length, text);
    if (target == GL_FRAGMENT_PROGRAM_ARB) {
      // Without the check for an empty reference, an empty program text would equal it and be
      // recorded as recognised.
      if (!object->referenceText.empty() && program == object->referenceText)
        object->programs.recognised[0] = object->programs.requestedFragment;
      if (program.find(kScreenCopyComment) != program.npos) object->screenCopy.scaling = true;
    }
    if (target == GL_VERTEX_PROGRAM_ARB || target == GL_FRAGMENT_PROGRAM_ARB) ClassifyProgram(*object, target, program);
  }
  gl::Execute<Slot::ProgramStringARB>(context, target, format, length, text);
}

void EngineBindProgramHook(DriverContext& context, GLenum target, GLuint name) {
  EngineHookObject* object = EngineObject(context);
  if (!object) return gl::Execute<Slot::BindProgramARB>(context, target, name);
  // Bound before the next draw, when the variant that takes its place is known.
  (target == GL_VERTEX_PROGRAM_ARB ? object->programs.requestedVertex : object->programs.requestedFragment) = name;
}

void EngineLocalParameterHook(DriverContext& context, GLenum target, GLuint index, const GLfloat* values) {
  EngineHookObject* object = EngineObject(context);
  if (object) BindRequested(*object, target);
  gl::Execute<Slot::ProgramLocalParameter4fvARB>(context, target, index, values);
  // Done after the engine's own value has been set, so that when the engine writes parameter 4 the
  // flip value replaces it.
  if (object && target == GL_VERTEX_PROGRAM_ARB) SetCopyFlipParameter(*object);
}

void EngineLocalParameter4fHook(DriverContext& context, GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                GLfloat w) {
  // The scalar form is gathered into an array and sent through the vector form, so that both get
  // the same binding and flip handling.
  const GLfloat values[4] = {x, y, z, w};
  EngineLocalParameterHook(context, target, index, values);
}

void EngineEnvParameterHook(DriverContext& context, GLenum target, GLuint index, const GLfloat* values) {
  EngineHookObject* object = EngineObject(context);
  // Only indices below 256 with one of the two known targets and a non-null pointer reach the
  // tables, which bounds the indexing. Everything else goes straight to GL, which reports its own
  // errors.
  if (object && values && index < 256 && (target == GL_VERTEX_PROGRAM_ARB || target == GL_FRAGMENT_PROGRAM_ARB)) {
    ProgramVariantSet& set = object->variants;
    Vec4& kept = (target == GL_VERTEX_PROGRAM_ARB ? set.vertexEnvironment : set.fragmentEnvironment)[index];
    const Vec4 given = {values[0], values[1], values[2], values[3]};
    // A value equal to the kept one is dropped: if (1, 0, 0, 1) is given twice for index 5, the
    // second call reaches neither GL nor parametersChanged. This holds only while the tables
    // mirror what GL has, so code that sets an environment parameter by another way must update
    // them.
    if (given == kept) return;
    kept = given;
    set.parametersChanged = true;
  }
  gl::Execute<Slot::ProgramEnvParameter4fvARB>(context, target, index, values);
}

void EngineEnvParameter4fHook(DriverContext& context, GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                              GLfloat w) {
  const GLfloat values[4] = {x, y, z, w};
  EngineEnvParameterHook(context, target, index, values);
}

void EngineTexImage2DHook(DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  EngineHookObject* object = EngineOn(context);
  if (!object)
    return gl::Execute<Slot::TexImage2D>(context, target, level, internalFormat, width, height, border, format, type,
                                         pixels);
  if (IsCubeFace(target)) {
    const GLfloat priority = 0.5f;
    gl::Execute<Slot::TexParameterfv>(context, GLenum{GL_TEXTURE_CUBE_MAP}, GLenum{GL_TEXTURE_PRIORITY}, &priority);
  }
  if (UploadPackedNormals(context, *object, target, level, internalFormat, width, height, border, format, type, pixels,
                          true))
    return;
  MatchUpload(context, *object, target, level, internalFormat, width, height, format, type, pixels);
  gl::Execute<Slot::TexImage2D>(context, target, level, internalFormat, width, height, border, format, type, pixels);
}

void TexImage2DHookQuake4(DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  GameTexImage2D<true>(context, target, level, internalFormat, width, height, border, format, type, pixels);
}

// The texture is listed under the name that EngineBindTextureHook recorded for the active unit,
// and binding that name on unit 0 later tests it against the list. Only level 0 of a 16 x 16 DXT1
// image counts.
void TexImage2DHookPrey(DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                        GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  // The small compressed textures are the ones whose pass needs no texture once its colour is not written.
  if (EngineHookObject* object = EngineOn(context);
      object && internalFormat == GL_COMPRESSED_RGB_S3TC_DXT1_EXT && level == 0 && width == 16 && height == 16)
    object->recordedPass.addListedTexture(object->variants.boundTexture[object->variants.activeUnit]);
  GameTexImage2D<false>(context, target, level, internalFormat, width, height, border, format, type, pixels);
}

void EngineCompressedTexImage2DHook(DriverContext& context, GLenum target, GLint level, GLenum internalFormat,
                                    GLsizei width, GLsizei height, GLint border, GLsizei size, const void* data) {
  if (EngineHookObject* object = EngineOn(context)) {
    // A compressed image is read whole as the application sized it; the unpack state does not apply to it.
    const bool readable = data && size > 0 && !gl::BoundBuffer(context, gl::BufferTarget::PixelUnpack);
    const std::span<const uint8_t> image =
        readable ? std::span(static_cast<const uint8_t*>(data), static_cast<size_t>(size)) : std::span<const uint8_t>{};
    // A compressed image has no pixel format or type, so both are passed as 0 and the flag before
    // them marks the upload as compressed. The match is made even with an empty image.
    object->variants.matchFingerprint(object->fingerprints, target, level, internalFormat, width, height, true, 0, 0,
                                      image);
  }
  gl::Execute<Slot::CompressedTexImage2D>(context, target, level, internalFormat, width, height, border, size, data);
}

void EngineCopyTexImage2DHook(DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLint x,
                              GLint y, GLsizei width, GLsizei height, GLint border) {
  gl::FlushPendingWork(context);
  // Framebuffer content replaces the face here, so the cube map no longer holds packed normals.
  // Level 0 is the only one that matters, as it is the only one that UploadPackedNormals converts.
  if (EngineHookObject* object = EngineOn(context); object && IsCubeFace(target) && level == 0)
    object->variants.forgetConvertedCubeMap();
  gl::Execute<Slot::CopyTexImage2D>(context, target, level, internalFormat, x, y, width, height, border);
}

void EngineCopyTexSubImage2DHook(DriverContext& context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLint x, GLint y, GLsizei width, GLsizei height) {
  gl::FlushPendingWork(context);
  EngineHookObject* object = EngineOn(context);
  if (object && IsCubeFace(target) && level == 0) object->variants.forgetConvertedCubeMap();
  if (object && object->mode == EngineMode::Doom) {
    // The engine's one-pixel copies feed nothing that it draws.
    if (width == 1 || height == 1) return;
    const std::optional<context::WindowRect> drawable = gl::Framebuffers(object->context).drawableRect();
    if (drawable && width == drawable->width && height == drawable->height) {
      const GLfloat priority = 1.0f;
      gl::Execute<Slot::TexParameterfv>(context, target, GLenum{GL_TEXTURE_PRIORITY}, &priority);
      GLint textureWidth = 0, textureHeight = 0;
      gl::Execute<Slot::GetTexLevelParameteriv>(context, target, GLint{0}, GLenum{GL_TEXTURE_WIDTH}, &textureWidth);
      gl::Execute<Slot::GetTexLevelParameteriv>(context, target, GLint{0}, GLenum{GL_TEXTURE_HEIGHT}, &textureHeight);
      // Example: a 1024 x 1024 texture and a 1280 x 720 drawable. The first full copy redefines
      // the texture as 1280 x 720 and notes 1024 x 1024 as the previous size. The next copy finds
      // the sizes equal and takes the ordinary path at the end.
      if (textureWidth != width || textureHeight != height) {
        // The copy is made again at the window's size, and the draws that sample it are scaled to match.
        object->screenCopy.matchesWindow = static_cast<uint32_t>(drawable->width) == object->windowWidth &&
                                           static_cast<uint32_t>(drawable->height) == object->windowHeight;
        // The whole record is rebuilt, so scaling, matchesWindow and flipY are named in order to
        // carry them over; left out, they would fall back to their defaults. The new value is
        // complete before it is assigned, so reading the old fields here is sound.
        object->screenCopy = {.scaling = object->screenCopy.scaling,
                              .previousWidth = static_cast<uint32_t>(textureWidth),
                              .previousHeight = static_cast<uint32_t>(textureHeight),
                              .copyWidth = static_cast<uint32_t>(width),
                              .copyHeight = static_cast<uint32_t>(height),
                              .texture = context.state->texture.active().boundName(shader::TextureTarget::Texture2D),
                              .matchesWindow = object->screenCopy.matchesWindow,
                              .flipY = object->screenCopy.flipY};
        // The copy defines a single level at a new size. With a mipmapped minifying filter the
        // texture would be incomplete, so the filter is set to one that uses no other level.
        const GLint linear = GL_LINEAR;
        gl::Execute<Slot::TexParameteriv>(context, target, GLenum{GL_TEXTURE_MIN_FILTER}, &linear);
        gl::Execute<Slot::CopyTexImage2D>(context, target, level, GLenum{GL_RGBA}, x, y, width, height, GLint{0});
        return;
      }
    }
  }
  gl::Execute<Slot::CopyTexSubImage2D>(context, target, level, xoffset, yoffset, x, y, width, height);
}

void EngineBindTextureHook(DriverContext& context, GLenum target, GLuint name) {
  gl::FlushPendingWork(context);
  EngineHookObject* object = EngineOn(context);
  if (!object) return gl::Execute<Slot::BindTexture>(context, target, name);
  ProgramVariantSet& set = object->variants;
  // The tables hold what the engine asked for, even when the bind isn't carried out. After an
  // unbind that is dropped below, boundTexture holds 0 while GL still has the earlier texture.
  set.boundTexture[set.activeUnit] = name;
  set.boundNon2D[set.activeUnit] = target != GL_TEXTURE_2D;
  if (set.activeUnit == 0) set.parametersChanged = true;
  if (object->mode == EngineMode::Prey && set.activeUnit == 0) object->recordedPass.testTextureListed(name);
  // The engine unbinds where it means to keep what is bound.
  if (object->mode != EngineMode::Prey && name == 0) return;
  gl::Execute<Slot::BindTexture>(context, target, name);
}

void ProgramStringHookQuake4(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text) {
  if (EngineHookObject* object = EngineObject(context)) {
    BindRequested(*object, target);
    // The same test against the reference text as in EngineProgramStringHook, but without sorting
    // the program into lists or looking for the screen copy comment.
    if (target == GL_FRAGMENT_PROGRAM_ARB && !object->referenceText.empty() &&
        ProgramText(length, text) == object->referenceText)
      object->programs.recognised[0] = object->programs.requestedFragment;
  }
  gl::Execute<Slot::ProgramStringARB>(context, target, format, length, text);
}

void ProgramStringHookPrey(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text) {
  if (EngineHookObject* object = EngineObject(context)) {
    BindRequested(*object, target);
    const std::string_view program = ProgramText(length, text);
    // The target is tested in the loop's condition, so vertex programs run no pass. The search
    // goes on after a match, so a text that is listed twice fills both slots.
    for (size_t entry = 0; target == GL_FRAGMENT_PROGRAM_ARB && entry < object->recognisedTexts.size(); ++entry)
      if (!program.empty() && program == object->recognisedTexts[entry])
        object->programs.recognised[entry + 1] = object->programs.requestedFragment;
  }
  gl::Execute<Slot::ProgramStringARB>(context, target, format, length, text);
}

void BindProgramHookPrey(DriverContext& context, GLenum target, GLuint name) {
  EngineHookObject* object = EngineObject(context);
  if (!object) return gl::Execute<Slot::BindProgramARB>(context, target, name);
  (target == GL_VERTEX_PROGRAM_ARB ? object->programs.requestedVertex : object->programs.requestedFragment) = name;
  // Unlike EngineBindProgramHook, the bind takes effect at once. No command is issued here
  // besides, since BindRequested makes the program current.
  BindRequested(*object, target);
}

void LocalParameterHookPrey(DriverContext& context, GLenum target, GLuint index, const GLfloat* values) {
  EngineHookObject* object = EngineObject(context);
  if (object) BindRequested(*object, target);
  gl::Execute<Slot::ProgramLocalParameter4fvARB>(context, target, index, values);
  // GL has already received the values, so these returns only skip the recording. Just parameters
  // 0 and 1 are kept, which also bounds the index into recordedLocalParams.
  if (!object || target == GL_VERTEX_PROGRAM_ARB || !values || index > 1) return;
  EngineProgramBindings& programs = object->programs;
  // Zero means that the program hasn't been recognised yet. Without that test, a requested
  // fragment program of 0 would match the empty slot and its parameters would be recorded.
  if (programs.recognised[5] == 0 || programs.requestedFragment != programs.recognised[5]) return;
  programs.recordedLocalParams[index] = {values[0], values[1], values[2], values[3]};
  programs.localParamsRecorded = true;
  object->variants.parametersChanged = true;
}

void LocalParameter4fHookPrey(DriverContext& context, GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                              GLfloat w) {
  const GLfloat values[4] = {x, y, z, w};
  LocalParameterHookPrey(context, target, index, values);
}

}  // namespace vek::behaviour
