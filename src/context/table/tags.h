#pragma once

#include "vek/gl.h"

/// The parameter types of commands.def. They are tags, not typedefs, so that a template can tell a GLenum from a GLuint
/// and an input array from an output.
namespace vek::context::tag {

template <class T>
struct Of {
  using Type = T;
};

struct Void : Of<GLvoid> {};
struct Enum : Of<GLenum> {};
struct Boolean : Of<GLboolean> {};
struct Bitfield : Of<GLbitfield> {};
struct Byte : Of<GLbyte> {};
struct Short : Of<GLshort> {};
struct Int : Of<GLint> {};
struct Sizei : Of<GLsizei> {};
struct Ubyte : Of<GLubyte> {};
struct Ushort : Of<GLushort> {};
struct Uint : Of<GLuint> {};
struct Float : Of<GLfloat> {};
struct Clampf : Of<GLclampf> {};
struct Double : Of<GLdouble> {};
struct Clampd : Of<GLclampd> {};
struct Char : Of<GLchar> {};
struct Intptr : Of<GLintptr> {};
struct Sizeiptr : Of<GLsizeiptr> {};
struct Handle : Of<GLhandleARB> {};

template <class Tag>
struct In : Of<const typename Tag::Type*> {
  using Element = Tag;
};

template <class Tag>
struct Out : Of<typename Tag::Type*> {
  using Element = Tag;
};

template <class... Tags>
struct List {};

template <class Result, class... Parameters>
struct Prototype {
  using ResultTag = Result;
  using ParameterTags = List<Parameters...>;
  using Signature = typename Result::Type(typename Parameters::Type...);
};

}  // namespace vek::context::tag
