/*
 * Sorts command slots into those that need pending drawing flushed beforehand and those that do
 * not. The whole decision sits in one flat constexpr table, which a constexpr predicate searches,
 * so the answer for a slot known at compile time can be settled at compile time. The order of the
 * entries and the groups they stand in have no effect on the result. Close relatives can differ:
 * BlendEquation is listed and BlendFunc is not, DepthRange is and DepthFunc is not. The
 * enumerators are imported inside the nested namespace, which keeps short names such as Clear and
 * Flush out of vek::gl.
 */
#pragma once

#include <algorithm>

#include "context/table/slot.h"

namespace vek::gl {
namespace flushing_commands {

using enum context::Slot;

// clang-format off
inline constexpr context::Slot kSlots[] = {
    // Raster and bitmap
    Bitmap, RasterPos2d, RasterPos2dv, RasterPos2f, RasterPos2fv, RasterPos2i, RasterPos2iv, RasterPos2s, RasterPos2sv,
    RasterPos3d, RasterPos3dv, RasterPos3f, RasterPos3fv, RasterPos3i, RasterPos3iv, RasterPos3s, RasterPos4d,
    RasterPos4dv, RasterPos4f, RasterPos4fv, RasterPos4i, RasterPos4iv, RasterPos3sv, RasterPos4s, RasterPos4sv,
    // Fixed-function state
    ClipPlane, Fogf, Fogfv, Fogi, Fogiv, FrontFace, Hint, Lightf, Lightfv, Lighti, Lightiv, PolygonStipple, Scissor,
    // Textures
    TexParameterf, TexParameterfv, TexParameteri, TexParameteriv, TexImage1D, TexImage2D,
    // Feedback and buffers
    FeedbackBuffer, PassThrough, DrawBuffer, Clear, ClearAccum, ClearIndex, ClearColor, ClearStencil, ClearDepth,
    StencilMask, IndexMask, Accum, Finish, Flush,
    // Per-fragment and pixel state
    AlphaFunc, LogicOp, StencilFunc, StencilOp, PixelZoom, ReadBuffer, CopyPixels, ReadPixels, DrawPixels, DepthRange,
    // Texture objects and images
    BindTexture, AreTexturesResident, CopyTexImage1D, CopyTexImage2D, CopyTexSubImage1D, CopyTexSubImage2D,
    DeleteTextures, TexSubImage1D, TexSubImage2D, TexImage3D, TexSubImage3D, CopyTexSubImage3D, BlendColor,
    BlendEquation, ActiveTexture, CompressedTexImage3D, CompressedTexImage2D, CompressedTexImage1D,
    CompressedTexSubImage1D, CompressedTexSubImage3D, CompressedTexSubImage2D, SampleCoverage, GetTexImage,
    // Point parameters and window position
    PointParameterf, PointParameterfv, PointParameteri, PointParameteriv, WindowPos2d, WindowPos2dv, WindowPos2f,
    WindowPos2fv, WindowPos2i, WindowPos2iv, WindowPos2s, WindowPos2sv, WindowPos3d, WindowPos3dv, WindowPos3f,
    WindowPos3fv, WindowPos3i, WindowPos3iv, WindowPos3s, WindowPos3sv,
    // Queries and buffer objects
    GenQueries, DeleteQueries, BeginQuery, EndQuery, GetQueryObjectiv, GetQueryObjectuiv, BufferData, BufferSubData,
    GetBufferSubData, MapBuffer, UnmapBuffer,
    // Shader and program objects
    ShaderSource, CompileShader, DeleteShader, AttachShader, DetachShader, LinkProgram, UseProgram, DeleteProgram,
    Uniform1f, Uniform2f, Uniform3f, Uniform4f, Uniform1i, Uniform2i, Uniform3i, Uniform4i, Uniform1fv, Uniform2fv,
    Uniform3fv, Uniform4fv, Uniform1iv, Uniform2iv, Uniform3iv, Uniform4iv, UniformMatrix2fv, UniformMatrix3fv,
    UniformMatrix4fv, ValidateProgram, BindAttribLocation, DrawBuffers, StencilFuncSeparateVEK, StencilOpSeparate,
    StencilFuncSeparate, StencilMaskSeparate, BlendEquationSeparate, UniformMatrix2x3fv, UniformMatrix3x2fv,
    UniformMatrix2x4fv, UniformMatrix4x2fv, UniformMatrix3x4fv, UniformMatrix4x3fv,
    // Assembly programs
    ProgramStringARB, BindProgramARB, DeleteProgramsARB, ProgramEnvParameter4fARB, ProgramEnvParameter4dARB,
    ProgramEnvParameter4fvARB, ProgramEnvParameter4dvARB, ProgramLocalParameter4fARB, ProgramLocalParameter4dARB,
    ProgramLocalParameter4fvARB, ProgramLocalParameter4dvARB, GetProgramivARB, ProgramEnvParameters4fvEXT,
    ProgramLocalParameters4fvEXT,
    // Framebuffer objects
    BindRenderbufferEXT, DeleteRenderbuffersEXT, RenderbufferStorageEXT, BindFramebufferEXT, DeleteFramebuffersEXT,
    CheckFramebufferStatusEXT, FramebufferTexture1DEXT, FramebufferTexture2DEXT, FramebufferTexture3DEXT,
    FramebufferRenderbufferEXT, GenerateMipmapEXT, BlitFramebufferEXT, RenderbufferStorageMultisampleEXT,
    DeleteObjectARB,
    // Buffer regions
    ReadBufferRegion, DrawBufferRegion,
    // Vendor fragment shaders
    GenFragmentShadersVEK, BindFragmentShaderVEK, DeleteFragmentShaderVEK, BeginFragmentShaderVEK, EndFragmentShaderVEK,
    PassTexCoordVEK, SampleMapVEK, ColorFragmentOp1VEK, ColorFragmentOp2VEK, ColorFragmentOp3VEK, AlphaFragmentOp1VEK,
    AlphaFragmentOp2VEK, AlphaFragmentOp3VEK, SetFragmentShaderConstantVEK,
    // Vertex-shader extension
    BindVertexShaderEXT, GenVertexShadersEXT, DeleteVertexShaderEXT, SetInvariantEXT, SetLocalConstantEXT,
    BindLightParameterEXT, BindMaterialParameterEXT, BindTexGenParameterEXT, BindTextureUnitParameterEXT,
    BindParameterEXT, IsVariantEnabledEXT,
    // Others
    TexBumpParameterfvVEK, TexBumpParameterivVEK, ClampColor, ODEEXT, GetCapabilityvQEL, TessellationFactorQELX,
    TessellationModeQELX,
};
// clang-format on

}  // namespace flushing_commands

/// Whether everything that is pending is drawn before the command runs. The other commands only read state, or store it
/// for validation, or flush by themselves once they know that something changes.
constexpr bool IsFlushingCommand(context::Slot slot) {
  // Counts through the whole table instead of stopping at the first match, so a slot that were
  // entered twice would still give true. Flush is found once and gives true, while DepthFunc is
  // found zero times and gives false. A slot missing from the table is reported as not flushing
  // without any diagnostic, so a new command that changes state used by pending drawing has to be
  // added there or has to flush by itself. With a slot known only at run time each call costs a
  // linear scan, which favours asking once per slot and not once per draw.
  return std::ranges::count(flushing_commands::kSlots, slot) != 0;
}

}  // namespace vek::gl
