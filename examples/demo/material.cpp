/*
 * Builds GLSL programs that share their lighting and differ in how the surface is coloured. The
 * constructor links a common vertex and fragment shader with the caller's source, which defines
 * the Albedo that the common one only declares. A failed link throws. After that, use() makes the
 * program current for the draws that follow.
 */
#include "material.h"

#include "extensions.h"
#include "shadow_map.h"

namespace {

// The shadow coordinates need no division by w: the sun's projection is orthographic, so w stays
// 1.
constexpr const char* kVertexShader = R"(#version 120
uniform mat4 eyeToShadow;
varying vec3 position, normal;
varying vec4 shadowPoint;

void main() {
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  position = eye.xyz;
  normal = gl_NormalMatrix * gl_Normal;
  shadowPoint = eyeToShadow * eye;
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_Position = ftransform();
})";

// Sunlight averages nine comparisons spaced 1/700 of the map, about 1.5 of its 1024 texels. Depths
// past the sun's far plane are cut to 1, so they still pass against a cleared map and count as
// lit. The highlight is added after Albedo, which therefore does not tint it.
constexpr const char* kFragmentShader = R"(#version 120
uniform sampler2DShadow shadowMap;
varying vec3 position, normal;
varying vec4 shadowPoint;

vec3 Albedo(vec2 st, vec3 normal, vec3 toEye);

float Sunlight() {
  float sum = 0.0;
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      sum += shadow2D(shadowMap, vec3(shadowPoint.xy + vec2(x, y) / 700.0, min(shadowPoint.z, 1.0))).r;
  return sum / 9.0;
}

void main() {
  vec3 n = normalize(normal), toEye = normalize(-position), toSun = normalize(gl_LightSource[0].position.xyz);
  vec3 sun = gl_LightSource[0].diffuse.rgb * Sunlight();
  float highlight = pow(max(dot(n, normalize(toSun + toEye)), 0.0), gl_FrontMaterial.shininess);
  vec3 color = Albedo(gl_TexCoord[0].st, n, toEye) * (gl_LightModel.ambient.rgb + sun * max(dot(n, toSun), 0.0));
  color += sun * gl_FrontMaterial.specular.rgb * highlight;
  gl_FragColor = vec4(mix(color, gl_Fog.color.rgb, smoothstep(gl_Fog.start, gl_Fog.end, length(position))), 1.0);
})";

void AttachShader(GLuint program, GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  // The compile status is not read here; a shader that failed to compile makes the link fail.
  glCompileShader(shader);
  glAttachShader(program, shader);
}

}  // namespace

Material::Material(const char* surface) : program_(glCreateProgram()) {
  AttachShader(program_, GL_VERTEX_SHADER, kVertexShader);
  AttachShader(program_, GL_FRAGMENT_SHADER, kFragmentShader);
  AttachShader(program_, GL_FRAGMENT_SHADER, surface);
  glLinkProgram(program_);

  GLint linked = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked) return;
  char log[2048] = "";
  glGetProgramInfoLog(program_, static_cast<GLsizei>(sizeof log), nullptr, log);
  throw std::runtime_error(std::string("cannot link a material: ") + log);
}

void Material::use(const GLfloat* eyeToShadow) const {
  // The glUniform calls act on the current program, so this comes first.
  glUseProgram(program_);
  glUniform1i(glGetUniformLocation(program_, "shadowMap"), ShadowMap::kTextureUnit);
  glUniformMatrix4fv(glGetUniformLocation(program_, "eyeToShadow"), 1, GL_FALSE, eyeToShadow);
}
