/*
 * Connects the fixed-function commands for capabilities, fog, lighting, rasterization, texture
 * environment and texture coordinate generation to their cores. No GL state changes here: each
 * line puts a core into the slot of a command in the given templates, and the core runs when the
 * application calls that command.
 */
#include "gl/api/entry_frame.h"
#include "gl/api/state_entries.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/commands/fog.h"
#include "gl/state/commands/lights.h"
#include "gl/state/commands/materials.h"
#include "gl/state/commands/rasterization.h"
#include "gl/state/commands/tex_env.h"
#include "gl/state/commands/tex_gen.h"

namespace vek::gl {

using context::Slot;

void InstallFixedFunctionEntries(context::EntryTemplates& templates) {
  // No line here names a frame, so each command gets the one that FrameOf picks for its slot. At
  // the least, that refuses the call between glBegin and glEnd.
  AddCommand<Slot::Enable, EnableCore>(templates);
  AddCommand<Slot::Disable, DisableCore>(templates);
  AddCommand<Slot::IsEnabled, IsEnabledCore>(templates);
  AddCommand<Slot::Hint, HintCore>(templates);
  AddCommand<Slot::ShadeModel, ShadeModelCore>(templates);

  AddCommand<Slot::Fogf, FogfCore>(templates);
  // Shares the core of Fogf, since CoreCall converts the integer on the way. Enums survive a trip
  // through float: GL_LINEAR is 9729, and float holds integers exactly up to 16777216.
  AddCommand<Slot::Fogi, FogfCore>(templates);
  AddCommand<Slot::Fogfv, FogfvCore>(templates);
  // Pointers to integers cannot be cast to pointers to floats as single values can, so vector
  // forms need cores of their own.
  AddCommand<Slot::Fogiv, FogivCore>(templates);

  AddCommand<Slot::Lightf, LightfCore>(templates);
  AddCommand<Slot::Lighti, LightfCore>(templates);
  AddCommand<Slot::Lightfv, LightfvCore>(templates);
  AddCommand<Slot::Lightiv, LightivCore>(templates);
  AddCommand<Slot::GetLightfv, GetLightCore<GLfloat>>(templates);
  AddCommand<Slot::GetLightiv, GetLightCore<GLint>>(templates);
  AddCommand<Slot::LightModelf, LightModelfCore>(templates);
  AddCommand<Slot::LightModeli, LightModelfCore>(templates);
  AddCommand<Slot::LightModelfv, LightModelfvCore>(templates);
  AddCommand<Slot::LightModeliv, LightModelivCore>(templates);
  AddCommand<Slot::ColorMaterial, ColorMaterialCore>(templates);
  // Only queries of materials are installed here; glMaterial itself is legal between glBegin and
  // glEnd, which the frames of this list refuse.
  AddCommand<Slot::GetMaterialfv, GetMaterialCore<GLfloat>>(templates);
  AddCommand<Slot::GetMaterialiv, GetMaterialCore<GLint>>(templates);

  AddCommand<Slot::PointSize, PointSizeCore>(templates);
  AddCommand<Slot::PointParameterf, PointParameterfCore>(templates);
  AddCommand<Slot::PointParameteri, PointParameterfCore>(templates);
  AddCommand<Slot::PointParameterfv, PointParameterfvCore>(templates);
  AddCommand<Slot::PointParameteriv, PointParameterivCore>(templates);
  AddCommand<Slot::LineWidth, LineWidthCore>(templates);
  AddCommand<Slot::LineStipple, LineStippleCore>(templates);
  AddCommand<Slot::CullFace, CullFaceCore>(templates);
  AddCommand<Slot::FrontFace, FrontFaceCore>(templates);
  AddCommand<Slot::PolygonMode, PolygonModeCore>(templates);
  AddCommand<Slot::PolygonOffset, PolygonOffsetCore>(templates);

  AddCommand<Slot::ActiveTexture, ActiveTextureCore>(templates);
  AddCommand<Slot::TexEnvf, TexEnvfCore>(templates);
  // Unlike Fogi or Lighti, this has its own core, so a change to TexEnvfCore does not reach the
  // integer form.
  AddCommand<Slot::TexEnvi, TexEnviCore>(templates);
  AddCommand<Slot::TexEnvfv, TexEnvfvCore>(templates);
  AddCommand<Slot::TexEnviv, TexEnvivCore>(templates);
  AddCommand<Slot::GetTexEnvfv, GetTexEnvCore<GLfloat>>(templates);
  AddCommand<Slot::GetTexEnviv, GetTexEnvCore<GLint>>(templates);
  AddCommand<Slot::TexBumpParameterfvVEK, TexBumpParameterfvVEKCore>(templates);
  AddCommand<Slot::TexBumpParameterivVEK, TexBumpParameterivVEKCore>(templates);
  AddCommand<Slot::GetTexBumpParameterfvVEK, GetTexBumpParameterVEKCore<GLfloat>>(templates);
  AddCommand<Slot::GetTexBumpParameterivVEK, GetTexBumpParameterVEKCore<GLint>>(templates);

  // One template covers the three types, and each scalar form has its own instance instead of
  // borrowing the float one.
  AddCommand<Slot::TexGenf, TexGenCore<GLfloat>>(templates);
  AddCommand<Slot::TexGend, TexGenCore<GLdouble>>(templates);
  AddCommand<Slot::TexGeni, TexGenCore<GLint>>(templates);
  AddCommand<Slot::TexGenfv, TexGenvCore<GLfloat>>(templates);
  AddCommand<Slot::TexGendv, TexGenvCore<GLdouble>>(templates);
  AddCommand<Slot::TexGeniv, TexGenvCore<GLint>>(templates);
  AddCommand<Slot::GetTexGenfv, GetTexGenCore<GLfloat>>(templates);
  AddCommand<Slot::GetTexGendv, GetTexGenCore<GLdouble>>(templates);
  AddCommand<Slot::GetTexGeniv, GetTexGenCore<GLint>>(templates);
}

}  // namespace vek::gl
