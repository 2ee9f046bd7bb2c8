/*
 * Answers a few queries with the values that certain applications look for, and leaves every other
 * name or parameter to the driver's usual path.
 */
#include "behaviour/query_hooks.h"

#include <cstring>

#include "gl/execute.h"
#include "gl/state/get/strings.h"

namespace vek::behaviour {

using gl::DriverContext;

namespace {

const GLubyte* AsGlString(const char* text) { return reinterpret_cast<const GLubyte*>(text); }

}  // namespace

const GLubyte* GetStringHookQuake3(DriverContext& context, GLenum name) {
  if (name == GL_EXTENSIONS) return AsGlString(kQuake3Extensions);
  return gl::GetStringCore(*context.state, name);
}

const GLubyte* GetStringHookMohaa(DriverContext& context, GLenum name) {
  const GLubyte* answer = gl::GetStringCore(*context.state, name);
  if (name != GL_RENDERER) return answer;
  // A null answer counts as lacking the word, so `strstr` never sees null and the caller gets the
  // constant instead. A longer name that contains the word is returned unshortened.
  const bool named = answer && std::strstr(reinterpret_cast<const char*>(answer), kMohaaRenderer);
  return named ? answer : AsGlString(kMohaaRenderer);
}

void GetTexParameterfvHookXsi(DriverContext& context, GLenum target, GLenum pname, GLfloat* params) {
  if (pname != GL_TEXTURE_RESIDENT)
    return gl::Execute<context::Slot::GetTexParameterfv>(context, target, pname, params);
  // The residence answer is given without consulting the driver, and a null pointer is left
  // unwritten.
  if (params) *params = 1.0f;
}

void GetTexParameterivHookXsi(DriverContext& context, GLenum target, GLenum pname, GLint* params) {
  if (pname != GL_TEXTURE_RESIDENT)
    return gl::Execute<context::Slot::GetTexParameteriv>(context, target, pname, params);
  if (params) *params = 1;
}

}  // namespace vek::behaviour
