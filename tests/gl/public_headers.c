/* The public headers are plain C: this file only has to compile and link. */
#include "vek/gl.h"
#include "vek/inspect.h"
#include "vek/wgl.h"
#include "vek/window.h"

void UsePublicHeadersFromC(void) {
  PFNGLBINDBUFFERPROC bindBuffer = (PFNGLBINDBUFFERPROC)wglGetProcAddress("glBindBuffer");
  if (bindBuffer) bindBuffer(GL_ARRAY_BUFFER, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}
