/* Draws an application's steady frames for scripts/draw_files.py: triangles from buffer objects with a GLSL program,
 * by glDrawElements, three frames of eight draws.
 *
 * Usage: draw_probe steady|state
 * steady: only a uniform changes between draws. state: a texture is bound and blending and the depth test change
 * between draws as well.
 *
 * Build it against a build of the driver, for example
 *   cc -g scripts/draw_probe.c -Ibuild-lines/generated/include -Iinclude -Lbuild-lines/lib -lvekgl \
 *      -Wl,-rpath,build-lines/lib -o build-lines/draw_probe */

#include <stdio.h>
#include <string.h>

#include "vek/gl.h"
#include "vek/wgl.h"
#include "vek/window.h"

/* The trailing underscore keeps each pointer apart from a function of the same name that a GL
   header may declare. */
#define FUNCTION(type, name) static type name##_;
/* One list drives both the declarations and the loading, so a function added here is declared and
   fetched together. */
#define FUNCTIONS(X)                                     \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                   \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                   \
  X(PFNGLBUFFERDATAPROC, glBufferData)                   \
  X(PFNGLCREATESHADERPROC, glCreateShader)               \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)               \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)             \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)             \
  X(PFNGLATTACHSHADERPROC, glAttachShader)               \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)   \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                 \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                   \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)   \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                     \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                     \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer) \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)
FUNCTIONS(FUNCTION)

static int LoadFunctions(void) {
/* Stops at the first function that is missing. The type cast is needed because wglGetProcAddress
   returns a pointer with a placeholder signature. */
#define LOAD(type, name) \
  if (!(name##_ = (type)wglGetProcAddress(#name))) return 0;
  FUNCTIONS(LOAD)
  return 1;
}

/* The unit square shrinks to 0.2 on a side before the offset moves it, and its unscaled corners
   serve as texture coordinates, so each square shows the whole picture. */
static const char* const kVertexShader =
    "attribute vec2 position;\n"
    "uniform vec4 offset;\n"
    "varying vec2 coordinate;\n"
    "void main() { coordinate = position; gl_Position = vec4(position * 0.2, 0.0, 1.0) + offset; }\n";
static const char* const kFragmentShader =
    "uniform sampler2D picture;\n"
    "varying vec2 coordinate;\n"
    "void main() { gl_FragColor = texture2D(picture, coordinate); }\n";

/* The compile status is not read here. A program that fails to link makes glUseProgram raise an
   error, which stays recorded until glGetError at the end of main. */
static GLuint Shader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader_(kind);
  glShaderSource_(shader, 1, &source, NULL);
  glCompileShader_(shader);
  return shader;
}

/* Builds a 2 by 2 RGBA texture whose colours vary with the argument, so two calls give
   distinguishable pictures. It leaves the new texture bound. */
static GLuint Texture(unsigned char red) {
  const unsigned char texels[4 * 4] = {red, 40, 80, 255, 200, red, 30, 255, 10, 20, red, 255, red, red, red, 255};
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  /* The default minifying filter needs mipmaps, and with level 0 alone the texture would be
     incomplete. */
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  return texture;
}

int main(int argc, char** argv) {
  /* Only the exact word "state" turns the changes on; a missing or different argument runs the
     steady case. */
  const int changesState = argc > 1 && strcmp(argv[1], "state") == 0;
  const HWND window = vekCreateWindow("draw_probe", 0, 0, 64, 64);
  const HDC dc = GetDC(window);
  const PIXELFORMATDESCRIPTOR wanted = {.nSize = sizeof wanted,
                                        .nVersion = 1,
                                        .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
                                        .iPixelType = PFD_TYPE_RGBA,
                                        .cColorBits = 32,
                                        .cDepthBits = 24};
  /* The window needs its pixel format before a context can be created for it. */
  SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted);
  const HGLRC context = wglCreateContext(dc);
  /* The order of the tests matters: function pointers can be fetched only once a context is
     current. */
  if (!context || !wglMakeCurrent(dc, context) || !LoadFunctions()) {
    fprintf(stderr, "draw_probe: no OpenGL 2 context\n");
    return 1;
  }

  const GLuint program = glCreateProgram_();
  glAttachShader_(program, Shader(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader_(program, Shader(GL_FRAGMENT_SHADER, kFragmentShader));
  /* An attribute's location takes effect at the next link, so this has to come before
     glLinkProgram. */
  glBindAttribLocation_(program, 0, "position");
  glLinkProgram_(program);
  glUseProgram_(program);
  /* Sets a uniform of the program in use, hence after glUseProgram. The value is a texture unit,
     not a texture name. */
  glUniform1i_(glGetUniformLocation_(program, "picture"), 0);
  const GLint offset = glGetUniformLocation_(program, "offset");

  const GLfloat positions[] = {0, 0, 1, 0, 1, 1, 0, 1};
  /* Two triangles share the diagonal from corner 0 to corner 2, so four vertices are enough for
     the square. */
  const GLushort indices[] = {0, 1, 2, 0, 2, 3};
  GLuint buffers[2];
  glGenBuffers_(2, buffers);
  glBindBuffer_(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData_(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
  glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData_(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  /* Records the buffer now bound to GL_ARRAY_BUFFER; NULL is offset 0 within it, and stride 0
     means tightly packed pairs of floats. */
  glVertexAttribPointer_(0, 2, GL_FLOAT, GL_FALSE, 0, NULL);
  glEnableVertexAttribArray_(0);
  const GLuint textures[2] = {Texture(250), Texture(90)};
  /* Creating the second texture left that one bound, and the steady case never binds another. */
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glEnable(GL_DEPTH_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  for (int frame = 0; frame < 3; ++frame) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int draw = 0; draw < 8; ++draw) {
      if (changesState) {
        /* Even draws use the first texture, no blending and GL_LESS; odd ones the second, blending
           and GL_LEQUAL. Every draw thus differs from its predecessor in all three. */
        glBindTexture(GL_TEXTURE_2D, textures[draw % 2]);
        (draw % 2 ? glEnable : glDisable)(GL_BLEND);
        glDepthFunc(draw % 2 ? GL_LEQUAL : GL_LESS);
      }
      /* Squares 0.2 wide step by 0.2, so they stand side by side from x = -0.8 to 0.8 without
         overlapping. All have the same depth, yet pass the depth test after the clear. Each frame
         sits 0.1 higher. */
      glUniform4f_(offset, -0.8f + 0.2f * (float)draw, 0.1f * (float)frame, 0, 0);
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, NULL);
    }
    SwapBuffers(dc);
  }
  /* Read while the context is still current, since the error belongs to it. */
  const GLenum error = glGetError();
  wglMakeCurrent(NULL, NULL);
  wglDeleteContext(context);
  ReleaseDC(window, dc);
  vekDestroyWindow(window);
  if (error != GL_NO_ERROR) fprintf(stderr, "draw_probe: GL error %u\n", error);
  return error == GL_NO_ERROR ? 0 : 1;
}
