/*
 * Turns the bits of a glPushAttrib mask into closures that hold attribute values and give them
 * back later. The Save functions run at the push and copy what they need; the closures may run on
 * another context, so they work on the state passed to them and not on the one they were made
 * from. Many values return through the command cores, while others are stored directly, some with
 * a change mark or a program update beside them. SaveServerGroups walks one table that ties bits
 * to Save functions and enables, and SavedGroups::restore runs the closures in reverse, so the
 * first row comes back last.
 */
#include <algorithm>

#include "context/names/object_lock.h"
#include "gl/dlist/list_state.h"
#include "gl/execute.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/commands/clear.h"
#include "gl/state/commands/draw_buffers.h"
#include "gl/state/commands/fog.h"
#include "gl/state/commands/fragment_ops.h"
#include "gl/state/commands/lights.h"
#include "gl/state/commands/materials.h"
#include "gl/state/commands/matrices.h"
#include "gl/state/commands/rasterization.h"
#include "gl/state/commands/tex_env.h"
#include "gl/state/commands/tex_gen.h"
#include "gl/state/commands/transform.h"
#include "gl/state/evaluators/evaluator_state.h"
#include "gl/state/get/typed_get.h"
#include "gl/texture/commands/texture_commands.h"
#include "gl/texture/texture_back_end.h"
#include "program/keys/key_setters.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {

using context::Slot;

namespace {

constexpr context::PerFace<GLenum> kFaceEnums = {GL_FRONT, GL_BACK};

// Both ends are included, so a range covers whatever enumerators lie between them. Reordering
// `Enable` changes what the rows of kGroups save.
EnableSet EnableRange(Enable first, Enable last) {
  EnableSet set;
  for (int i = ToUnderlying(first); i <= ToUnderlying(last); ++i) set.set(Enable(i), true);
  return set;
}

// Copies the whole set but writes back just the flags in `which`, so enables of groups outside the
// mask keep their current values.
SavedGroup SaveEnables(const GLStateRecord& from, EnableSet which) {
  return [which, saved = from.enables](GLStateRecord& state) {
    // VertexShaderExt is the upper bound of the walk: an enumerator placed after it would not be
    // restored.
    for (int i = 0; i <= ToUnderlying(Enable::VertexShaderExt); ++i)
      if (which[Enable(i)]) SetEnable(state, Enable(i), saved[Enable(i)]);
  };
}

SavedGroup SaveCurrent(GLStateRecord& from) {
  std::array<Vec4, context::kClientArrayCount> values;
  // Asks CurrentValue for each attribute, at the push, and keeps the answers in one array indexed
  // by attribute number.
  for (int i = 0; i < context::kClientArrayCount; ++i) values[i] = CurrentValue(from.driver(), context::Attribute(i));
  return [values, rasterPos = from.rasterPos](GLStateRecord& state) {
    DriverContext& context = state.driver();
    // Points into the closure's own copy, which outlives the calls below.
    const auto saved = [&](context::Attribute attribute) { return values[ToUnderlying(attribute)].data(); };
    Execute<Slot::Color4fv>(context, saved(context::Attribute::Color));
    Execute<Slot::SecondaryColor3fv>(context, saved(context::Attribute::SecondaryColor));
    Execute<Slot::Indexfv>(context, saved(context::Attribute::ColorIndex));
    Execute<Slot::Normal3fv>(context, saved(context::Attribute::Normal));
    Execute<Slot::FogCoordfv>(context, saved(context::Attribute::FogCoord));
    // The flag is kept as a float in the first component; anything but 0 counts as set.
    Execute<Slot::EdgeFlag>(context, GLboolean{*saved(context::Attribute::EdgeFlag) != 0});
    for (int unit = 0; unit < context::kMaxTextureCoordUnits; ++unit)
      Execute<Slot::MultiTexCoord4fv>(context, GL_TEXTURE0 + unit, saved(context::TexCoordAttribute(unit)));
    // Attribute 0 would be a vertex.
    for (int index = 1; index < context::kMaxVertexAttribs; ++index)
      Execute<Slot::VertexAttrib4fv>(context, index, saved(context::GenericAttribute(index)));
    // Stored directly, because the raster position command would send its argument through the
    // current matrices once more.
    state.rasterPos = rasterPos;
  };
}

SavedGroup SavePoint(GLStateRecord& from) {
  return [saved = from.raster, units = from.texture.coordUnits](GLStateRecord& state) {
    PointSizeCore(state, saved.pointSize);
    PointParameterfCore(state, GL_POINT_SIZE_MIN, saved.pointSizeMin);
    PointParameterfCore(state, GL_POINT_SIZE_MAX, saved.pointSizeMax);
    PointParameterfCore(state, GL_POINT_FADE_THRESHOLD_SIZE, saved.pointFadeThreshold);
    PointParameterfvCore(state, GL_POINT_DISTANCE_ATTENUATION, saved.pointDistanceAttenuation.data());
    SetGroupValue(state, StateGroup::Raster, state.raster.pointSpriteOrigin, saved.pointSpriteOrigin);
    // Sprite coordinate replacement is kept per texture unit but belongs to the point group. The
    // auxiliary texture is marked only if a unit's flag really differs.
    for (int unit = 0; unit < context::kMaxTextureCoordUnits; ++unit)
      if (StoreIfChanged(state.texture.coordUnits[unit].coordReplace, units[unit].coordReplace))
        state.auxTexture.markChanged();
  };
}

SavedGroup SaveLine(GLStateRecord& from) {
  return [saved = context::RasterValues(from.raster)](GLStateRecord& state) {
    SetGroupValue(state, StateGroup::Raster, state.raster.lineStipple, saved.lineStipple);
    LineWidthCore(state, saved.lineWidth);
  };
}

SavedGroup SavePolygon(GLStateRecord& from) {
  return [saved = context::RasterValues(from.raster), frontFace = from.raster.frontFace](GLStateRecord& state) {
    CullFaceCore(state, saved.cullFace);
    FrontFaceCore(state, frontFace);
    SetGroupValue(state, StateGroup::Raster, state.raster.polygonMode, saved.polygonMode);
    SetGroupValue(state, StateGroup::Raster, state.raster.polygonOffset, saved.polygonOffset);
  };
}

SavedGroup SavePolygonStipple(GLStateRecord& from) {
  return [pattern = from.raster.polygonStipple](GLStateRecord& state) {
    // Marked only on a change, so popping an equal pattern costs a comparison.
    if (StoreIfChanged(state.raster.polygonStipple, pattern)) state.auxTexture.markChanged();
  };
}

// Reads an enum as a glGet query would report it, which is a form that the command cores take
// back. The value starts as 0, which is GL_NONE.
GLenum GetEnum(GLStateRecord& state, GLenum pname) {
  GLint value = 0;
  GetCore(state, pname, &value);
  return static_cast<GLenum>(value);
}

SavedGroup SavePixelMode(GLStateRecord& from) {
  return [transfer = PixelPath(from).transfer, pixel = from.pixel,
          readBuffer = GetEnum(from, GL_READ_BUFFER)](GLStateRecord& state) {
    PixelPath(state).transfer = transfer;
    // Of the saved pixel group only the zoom is written back; its other members keep their current
    // values.
    state.pixel.zoomX = pixel.zoomX;
    state.pixel.zoomY = pixel.zoomY;
    ReadBufferCore(state, readBuffer);
  };
}

// ColorMaterial has to be off when this runs, as a tracked property would not take its value.
// Shininess is a single float, so its address serves as the array.
void RestoreMaterial(DriverContext& context, GLenum face, const context::Material& material) {
  const std::pair<GLenum, const float*> properties[] = {
      {GL_AMBIENT, material.ambient.data()},   {GL_DIFFUSE, material.diffuse.data()},
      {GL_SPECULAR, material.specular.data()}, {GL_EMISSION, material.emission.data()},
      {GL_SHININESS, &material.shininess},     {GL_COLOR_INDEXES, material.colorIndexes.data()}};
  for (const auto& [property, values] : properties) Execute<Slot::Materialfv>(context, face, property, values);
}

SavedGroup SaveLighting(GLStateRecord& from) {
  // Brings in the materials of the last primitive too.
  CurrentValue(from.driver(), context::Attribute::Color);
  // Has to come before the capture below: from.lighting is copied there, and a later update of the
  // materials would not reach the copy.
  KeepTrackedColorInMaterials(from);
  return [saved = from.lighting, shadeModel = from.fogShade.shadeModel](GLStateRecord& state) {
    // The shade model is stored beside the fog values but belongs to the lighting group, so it is
    // saved here and SaveFog leaves it alone.
    ShadeModelCore(state, shadeModel);
    // Otherwise some properties would refuse their values. The group's enables follow.
    SetEnable(state, Enable::ColorMaterial, false);
    for (context::Face face : context::kFaces) RestoreMaterial(state.driver(), kFaceEnums[face], saved.materials[face]);
    // Tracking is still off at this point, so choosing the face and parameter does not pull the
    // current colour into the materials just restored.
    ColorMaterialCore(state, saved.colorMaterial.face, saved.colorMaterial.parameter);

    context::LightingGroup& lighting = state.lighting;
    SetGroupValue(state, StateGroup::Lighting, lighting.modelAmbient, saved.modelAmbient);
    SetGroupValue(state, StateGroup::Lighting, lighting.localViewer, saved.localViewer);
    SetGroupValue(state, StateGroup::Lighting, lighting.twoSide, saved.twoSide);
    SetGroupValue(state, StateGroup::Lighting, lighting.colorControl, saved.colorControl);
    ClampColorCore(state, GL_CLAMP_VERTEX_COLOR_ARB, context::kColorClamps.glEnum(saved.vertexClamp));
    // Light positions and directions are kept in eye space. Going through glLight would transform
    // them again, by whatever modelview matrix is current at the pop.
    for (int light = 0; light < context::kMaxLights; ++light) SetEyeLight(state, light, saved.lights[light]);
  };
}

SavedGroup SaveFog(GLStateRecord& from) {
  return [saved = from.fogShade](GLStateRecord& state) {
    context::FogShadeGroup fog = saved;
    // Both shade model members are taken from the present state, so that a pop of the fog group
    // alone does not undo them. If a program pushes GL_FOG_BIT, selects GL_FLAT and pops, flat
    // shading stays.
    fog.shadeModel = state.fogShade.shadeModel;
    fog.appliedShadeModel = state.fogShade.appliedShadeModel;
    // The tracked program state follows the fog values, so it is updated whenever one of them
    // differs and skipped if none does.
    if (StoreIfChanged(state.fogShade, fog)) program::UpdateFogTrackedState(state.programs(), fog);
  };
}

SavedGroup SaveDepthBuffer(GLStateRecord& from) {
  return [func = from.fragmentOps.depthFunc, mask = from.framebuffer.depthMask,
          clear = from.framebuffer.clearDepth](GLStateRecord& state) {
    DepthFuncCore(state, func);
    DepthMaskCore(state, mask);
    ClearDepthCore(state, clear);
  };
}

SavedGroup SaveAccumBuffer(GLStateRecord& from) {
  return [clear = from.framebuffer.clearAccum](GLStateRecord& state) { state.framebuffer.clearAccum = clear; };
}

SavedGroup SaveStencilBuffer(GLStateRecord& from) {
  return [ops = from.fragmentOps, masks = from.framebuffer.requestedStencilWriteMask,
          clear = from.framebuffer.requestedClearStencil](GLStateRecord& state) {
    // The two faces go back separately, since a program may have given each its own test, actions
    // and write mask.
    for (context::Face face : context::kFaces) {
      const StencilTest& test = ops.requestedStencilTest[face];
      const StencilOps& actions = ops.stencilOps[face];
      StencilFuncSeparateCore(state, kFaceEnums[face], test.func, test.ref, test.valueMask);
      StencilOpSeparateCore(state, kFaceEnums[face], actions.fail, actions.depthFail, actions.depthPass);
      StencilMaskSeparateCore(state, kFaceEnums[face], masks[face]);
    }
    ClearStencilCore(state, clear);
  };
}

SavedGroup SaveViewport(GLStateRecord& from) {
  return [box = from.transform.viewport, range = from.transform.depthRange](GLStateRecord& state) {
    ViewportCore(state, box.x, box.y, box.width, box.height);
    DepthRangeCore(state, range.zNear, range.zFar);
  };
}

SavedGroup SaveTransform(GLStateRecord& from) {
  return [planes = from.transform.clipPlanes, mode = from.transform.matrixMode](GLStateRecord& state) {
    // Planes are kept in eye space, like the lights, so they bypass the modelview transform of
    // glClipPlane. Of the matrix state only the mode is saved here, not the matrices.
    for (int plane = 0; plane < context::kMaxClipPlanes; ++plane) SetEyeClipPlane(state, plane, planes[plane]);
    MatrixModeCore(state, mode);
  };
}

/// Those that are not in the `EnableSet`.
SavedGroup SaveOtherEnables(GLStateRecord& from) {
  // SaveTexture and SaveEval hold some of these values as well. With several bits in the mask they
  // are written twice, but all copies come from the same push, so the result is the same.
  return [units = from.texture.enables, maps = from.driver().evaluators->enables](GLStateRecord& state) {
    SetGroupValue(state, StateGroup::TextureUnit, state.texture.enables, units);
    state.driver().evaluators->enables = maps;
  };
}

SavedGroup SaveDrawBuffers(GLStateRecord& from) {
  std::vector<GLenum> buffers;
  // Queries every draw buffer, then drops GL_NONE from the end but keeps at least one entry.
  // GL_BACK followed by three GL_NONE becomes one entry; a GL_NONE between two buffers stays,
  // because the position is the output's number.
  for (int i = 0; i < from.limits.maxDrawBuffers; ++i) buffers.push_back(GetEnum(from, GL_DRAW_BUFFER0 + i));
  while (buffers.size() > 1 && buffers.back() == GL_NONE) buffers.pop_back();
  return [buffers](GLStateRecord& state) {
    // A single entry goes through glDrawBuffer's core, since that command takes names such as
    // GL_FRONT_AND_BACK that stand for several buffers and that glDrawBuffers refuses.
    buffers.size() == 1 ? DrawBufferCore(state, buffers[0])
                        : DrawBuffersCore(state, static_cast<GLsizei>(buffers.size()), buffers.data());
  };
}

SavedGroup SaveColorBuffer(GLStateRecord& from) {
  // The draw buffers are a closure of their own, made now with the values of the push and called
  // in the middle of the restore.
  return [ops = from.fragmentOps, framebuffer = from.framebuffer, drawBuffers = SaveDrawBuffers(from),
          fragmentClamp = PixelPath(from).fragmentClamp, readClamp = PixelPath(from).readClamp](GLStateRecord& state) {
    const BlendFactors& factors = ops.blendFactors;
    AlphaFuncCore(state, ops.alphaTest.func, ops.alphaTest.ref);
    BlendFuncSeparateCore(state, factors.srcRgb, factors.dstRgb, factors.srcAlpha, factors.dstAlpha);
    BlendEquationSeparateCore(state, ops.blendEquations.rgb, ops.blendEquations.alpha);
    BlendColorCore(state, ops.blendColor[0], ops.blendColor[1], ops.blendColor[2], ops.blendColor[3]);
    LogicOpCore(state, ops.logicOp);
    drawBuffers(state);
    SetGroupValue(state, StateGroup::Framebuffer, state.framebuffer.colorMask, framebuffer.colorMask);
    IndexMaskCore(state, framebuffer.indexWriteMask);
    state.framebuffer.clearColor = framebuffer.clearColor;
    ClearIndexCore(state, framebuffer.clearIndex);
    // The clamps are stored in an internal form and turned back into the GL enums that the core
    // expects.
    ClampColorCore(state, GL_CLAMP_FRAGMENT_COLOR_ARB, context::kColorClamps.glEnum(fragmentClamp));
    ClampColorCore(state, GL_CLAMP_READ_COLOR_ARB, context::kColorClamps.glEnum(readClamp));
  };
}

SavedGroup SaveHints(GLStateRecord& from) {
  return [hints = from.hints](GLStateRecord& state) {
    state.hints = hints;
    // The fog hint also feeds program state, so storing the hints is not enough by itself.
    program::SetFogHintProgramState(state.programs(), hints.fog);
  };
}

SavedGroup SaveEval(GLStateRecord& from) {
  const EvaluatorState& saved = *from.driver().evaluators;
  // Covers the enables and the grids. The control points of the maps are not part of the group and
  // stay as they are.
  return [enables = saved.enables, grids = std::tuple(saved.grid1, saved.grid2U, saved.grid2V)](GLStateRecord& state) {
    EvaluatorState& evaluators = *state.driver().evaluators;
    evaluators.enables = enables;
    std::tie(evaluators.grid1, evaluators.grid2U, evaluators.grid2V) = grids;
  };
}

SavedGroup SaveList(GLStateRecord& from) {
  return [base = from.driver().lists->base](GLStateRecord& state) { state.driver().lists->base = base; };
}

using UnitParameters = std::array<TextureParameters, shader::kTextureTargetCount>;

/// By name, since the textures may have been deleted meanwhile, or be another context's.
void RestoreBindings(GLStateRecord& state, const context::TextureImageUnitState& saved,
                     const UnitParameters& parameters) {
  // Works on the active texture unit, so the caller selects the unit first.
  TextureBackEnd& textures = Textures(state.links);
  for (int t = 0; t < shader::kTextureTargetCount; ++t) {
    const auto target = static_cast<shader::TextureTarget>(t);
    if (const context::GlResult result =
            BindTextureCore(state.driver(), kTextureTargets.glEnum(target), saved.boundName(target));
        result != context::GlResult::Ok) {
      // Without the binding, the texture now bound is not the saved one, and giving it the saved
      // parameters would change the wrong object. The remaining targets still get their turn.
      RecordGLError(state, result);
      continue;
    }
    TextureObject& texture = textures.bound(state.texture.activeUnit, target);
    // Parameters belong to the texture and not to the unit. A texture bound to several units is
    // therefore updated at the first of them and found equal at the others.
    if (texture.parameters() == parameters[t]) continue;
    texture.setParameters(state.links, parameters[t]);
    textures.noteChanged(texture);
  }
}

SavedGroup SaveTexture(GLStateRecord& from) {
  // Held until the function returns, so the parameters of all units are read within one section.
  // The closure opens its own when it restores.
  const context::NamespaceSection section(*from.links.names);
  std::vector<UnitParameters> parameters(context::kMaxTextureImageUnits);
  for (int unit = 0; unit < context::kMaxTextureImageUnits; ++unit)
    for (int t = 0; t < shader::kTextureTargetCount; ++t)
      parameters[unit][t] = Textures(from.links).bound(unit, shader::TextureTarget(t)).parameters();

  return [saved = from.texture, parameters = std::move(parameters)](GLStateRecord& state) {
    const context::NamespaceSection restoring(*state.links.names);
    for (int unit = 0; unit < context::kMaxTextureImageUnits; ++unit) {
      // RestoreBindings and SetTexEnv are not told a unit and act on the active one, so it is
      // selected before them.
      ActiveTextureCore(state, GL_TEXTURE0 + unit);
      RestoreBindings(state, saved.imageUnits[unit], parameters[unit]);
      SetTexEnv(state, saved.imageUnits[unit]);
    }
    // Texture coordinate units have a count of their own, separate from the image units above, and
    // SetTexGen takes the unit as an argument.
    for (int unit = 0; unit < context::kMaxTextureCoordUnits; ++unit)
      for (int c = 0; c < context::kTexGenCoordCount; ++c) SetTexGen(state, unit, c, saved.coordUnits[unit].texGen[c]);
    SetGroupValue(state, StateGroup::TextureUnit, state.texture.enables, saved.enables);
    // Comes last because the loop over the image units has left the highest one active.
    ActiveTextureCore(state, GL_TEXTURE0 + saved.activeUnit);
  };
}

SavedGroup SaveScissor(GLStateRecord& from) {
  return [box = from.fragmentOps.scissor](GLStateRecord& state) {
    ScissorCore(state, box.x, box.y, box.width, box.height);
  };
}

SavedGroup SaveMultisample(GLStateRecord& from) {
  return [saved = from.multisample](GLStateRecord& state) {
    SampleCoverageCore(state, saved.coverageValue, saved.coverageInvert);
  };
}

// One row of the table in SaveServerGroups: `save` runs at the push and returns the closure for
// the pop. The same enable may appear in several rows; an empty set means that the group has none
// in the `EnableSet`.
struct ServerGroup {
  GLbitfield bit;
  SavedGroup (*save)(GLStateRecord&);
  EnableSet enables = {};
};

}  // namespace

SavedGroups SaveServerGroups(GLStateRecord& state, GLbitfield mask) {
  using E = Enable;
  // The order of the rows matters, since they are restored from the bottom up. GL_CURRENT_BIT is
  // first and so comes back after lighting: a colour that is tracked by ColorMaterial then meets
  // materials and enables that are already in place.
  static const ServerGroup kGroups[] = {
      {GL_CURRENT_BIT, SaveCurrent},
      {GL_POINT_BIT, SavePoint, {E::PointSmooth, E::PointSprite}},
      {GL_LINE_BIT, SaveLine, {E::LineSmooth, E::LineStipple}},
      {GL_POLYGON_BIT,
       SavePolygon,
       {E::CullFace, E::PolygonSmooth, E::PolygonStipple, E::PolygonOffsetPoint, E::PolygonOffsetLine,
        E::PolygonOffsetFill}},
      {GL_POLYGON_STIPPLE_BIT, SavePolygonStipple},
      {GL_PIXEL_MODE_BIT, SavePixelMode},
      {GL_LIGHTING_BIT, SaveLighting, EnableRange(E::Lighting, gl::LightEnable(context::kMaxLights - 1))},
      {GL_FOG_BIT, SaveFog, {E::Fog, E::ColorSum}},
      {GL_DEPTH_BUFFER_BIT, SaveDepthBuffer, {E::DepthTest}},
      {GL_ACCUM_BUFFER_BIT, SaveAccumBuffer},
      {GL_STENCIL_BUFFER_BIT, SaveStencilBuffer, {E::StencilTest}},
      {GL_VIEWPORT_BIT, SaveViewport},
      {GL_TRANSFORM_BIT, SaveTransform, EnableRange(E::Normalize, gl::ClipPlaneEnable(context::kMaxClipPlanes - 1))},
      {GL_ENABLE_BIT, SaveOtherEnables, EnableRange(E::Normalize, E::VertexShaderExt)},
      {GL_COLOR_BUFFER_BIT,
       SaveColorBuffer,
       {E::AlphaTest, E::Blend, E::Dither, E::IndexLogicOp, E::ColorLogicOp, E::FramebufferSrgb}},
      {GL_HINT_BIT, SaveHints},
      {GL_EVAL_BIT, SaveEval},
      {GL_LIST_BIT, SaveList},
      {GL_TEXTURE_BIT, SaveTexture},
      {GL_SCISSOR_BIT, SaveScissor, {E::ScissorTest}},
      {GL_MULTISAMPLE_BIT, SaveMultisample, EnableRange(E::Multisample, E::SampleCoverage)},
  };
  SavedGroups saved;
  for (const ServerGroup& group : kGroups) {
    // Bits without a row are ignored. A mask of 0 gives an empty SavedGroups, which still takes a
    // stack entry, so pushes and pops stay paired.
    if (!(mask & group.bit)) continue;
    // Added before the values and therefore restored after them. SaveLighting counts on this: its
    // closure turns ColorMaterial off, and the enables that follow bring back the saved flag.
    if (group.enables != EnableSet()) saved.add(SaveEnables(state, group.enables));
    saved.add(group.save(state));
  }
  return saved;
}

}  // namespace vek::gl
