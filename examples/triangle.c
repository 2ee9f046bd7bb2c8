/* The smallest WGL program: opens a window, draws one triangle, and saves what the window shows.
 *
 * Usage: triangle [picture.png] */

#include <stdio.h>

#include "save_window.h"
#include "vek/gl.h"
#include "vek/wgl.h"

enum { kWidth = 320, kHeight = 240 };

/* Returns NULL if either step fails. The pixel format has to be set first, since wglCreateContext
   takes it from the device context. */
static HGLRC CreateContext(HDC dc) {
  const PIXELFORMATDESCRIPTOR wanted = {
      .nSize = sizeof wanted,
      .nVersion = 1,
      .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
      .iPixelType = PFD_TYPE_RGBA,
      .cColorBits = 32,
  };
  return SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted) ? wglCreateContext(dc) : NULL;
}

static void Draw(void) {
  glClearColor(0.1f, 0.1f, 0.15f, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  /* Each vertex takes the colour that is current when it is given, so glColor3f comes before its
     glVertex2f. */
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(-0.7f, -0.7f);
  glColor3f(0, 1, 0);
  glVertex2f(0.7f, -0.7f);
  glColor3f(0, 0, 1);
  glVertex2f(0, 0.7f);
  glEnd();
}

int main(int argc, char** argv) {
  const HWND window = vekCreateWindow("triangle", 0, 0, kWidth, kHeight);
  const HDC dc = GetDC(window);
  const HGLRC context = CreateContext(dc);
  if (!context || !wglMakeCurrent(dc, context)) {
    fprintf(stderr, "cannot create an OpenGL context: error %u\n", GetLastError());
    return 1;
  }

  Draw();
  /* The drawing went to the back buffer, so it has to be swapped in before SaveWindow reads what
     the window shows. */
  SwapBuffers(dc);
  /* Asked while the context is still current. A GL error skips the picture and makes the exit code
     1. */
  const int succeeded =
      glGetError() == GL_NO_ERROR && SaveWindow(window, kWidth, kHeight, argc > 1 ? argv[1] : "triangle.png");

  wglMakeCurrent(NULL, NULL);
  wglDeleteContext(context);
  ReleaseDC(window, dc);
  vekDestroyWindow(window);
  return succeeded ? 0 : 1;
}
