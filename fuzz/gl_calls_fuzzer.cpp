// GL calls on a fresh context. An input is a row of words: a slot, then one word for each argument, and for an array
// one more for each of its first elements. Arguments are hostile wherever GL has to cope with that. Only what tells
// how much of the application's memory is read or written is kept within that memory.

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <iostream>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "context/table/command.h"
#include "fuzzer.h"
#include "vek/inspect.h"
#include "vek/wgl.h"

namespace vek::fuzz {

using context::SignatureOf;
using context::Slot;

namespace {

// Width and height of the window; its negative is also one of the odd integers.
constexpr int kSide = 32;
// Bounds the time one input can take; words left after this many calls are ignored.
constexpr int kMostCalls = 200;
/// The largest count or size that goes with a pointer.
constexpr int kMostElements = 16;
// So many elements of an input array come from the input's words; the rest repeat them.
constexpr int kDescribedElements = 4;
// The size of each of the two blocks, the one that commands read and the one that they write.
constexpr size_t kMemoryBytes = 4 << 20;

// Indexed by slot. kInvokers is made from the same table, so one slot finds both a command's name
// and its invoker.
constexpr std::string_view kNames[] = {
#define CMD(slot, name, ...) "gl" #name,
#include "context/table/commands.def"
#undef CMD
};

constexpr GLenum kEnums[] = {
#define ENUM(name, value) value,
#include "context/table/enums.def"
#undef ENUM
};

// Names to look up as well as whole programs and shaders, since random bytes would hardly ever get
// past a parser.
constexpr const char* kTexts[] = {
    "u",
    "gl_Vertex",
    "u[1]",
    "",
    ("!!ARBvp1.0 PARAM p[] = {program.local[0..3]}; ADDRESS a; ARL a.x, vertex.attrib[1].x;"
     "ADD result.position, vertex.position, p[a.x]; MOV result.color, vertex.color; END"),
    "!!ARBfp1.0 OPTION ARB_fog_exp; TXP result.color, fragment.texcoord, texture[1], 2D; KIL program.env[0]; END",
    "uniform vec4 u[2]; attribute mat2 m; void main() { gl_Position = ftransform() + u[int(m[1].x)]; }",
    "uniform sampler2D u; void main() { gl_FragColor = texture2D(u, gl_FragCoord.xy); gl_FragDepth = 0.5; }"};

bool Contains(std::string_view name, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return name.find(part) != name.npos; });
}

/// Makes the arguments of one call.
class Arguments {
 public:
  // hasPointer covers the whole signature, so a count is bounded even when it comes before the
  // pointer it belongs to.
  Arguments(WordReader& words, std::string_view command, bool hasPointer)
      : words_(words),
        command_(command),
        boundsCounts_(hasPointer || Contains(command, {"PixelStore", "DrawArrays", "ArrayElement", "EvalMesh"})) {}

  /// What the commands read, and what they write.
  static std::array<std::vector<std::byte>, 2>& memory() {
    static std::array<std::vector<std::byte>, 2> blocks;
    return blocks;
  }

  // A word up to 0xFFFF is the value itself, known to GL or not; a larger one picks from the table
  // of enums.
  GLenum make(context::tag::Enum) {
    const uint32_t word = words_.next();
    const GLenum value = word <= 0xFFFF ? word : kEnums[word % std::size(kEnums)];
    // Any 32-bit index would need an array of that length.
    return value == GL_UNSIGNED_INT && Contains(command_, {"Elements"}) ? GL_UNSIGNED_SHORT : value;
  }
  GLint make(context::tag::Int) {
    // In these commands a plain integer can be a stride, a count or a grid index, so it gets the
    // bounds of a size.
    if (Contains(command_, {"PixelStore", "EvalMesh", "Map", "MultiDraw", "ShaderSource"}))
      return make(context::tag::Sizei());
    const GLint value = integer();
    // Keeps vertex indices within the arrays: with four floats to a vertex, index 65535 starts at
    // byte 1,048,560 of the 4 MiB block. The -1 stays possible as an invalid value.
    return Contains(command_, {"DrawArrays", "ArrayElement"}) ? std::clamp(value, -1, 0xFFFF) : value;
  }
  // Where counts are bounded, only the low four bits of one above 16 are kept: 17 becomes 1 and
  // 8193 becomes 1, while 16 stays. Negative counts pass unchanged for GL to refuse, except in
  // glEvalMesh, where -1 becomes 15.
  GLsizei make(context::tag::Sizei) {
    const GLint value = integer();
    return boundsCounts_ && (value > kMostElements || command_.starts_with("glEvalMesh")) ? value & (kMostElements - 1)
                                                                                          : value;
  }
  // The remainder keeps the sign, so -1 stays a hostile size, while INT_MAX becomes 4194303, one
  // byte less than a block.
  GLsizeiptr make(context::tag::Sizeiptr) { return integer() % static_cast<int>(kMemoryBytes); }
  GLintptr make(context::tag::Intptr) {
    const GLint value = integer();
    // Widened so that an offset plus a size can overflow in 64 bits too.
    return value == INT_MAX ? INTPTR_MAX : value;
  }
  GLchar make(context::tag::Char) { return static_cast<GLchar>(words_.next()); }

  // Serves the scalar tags without an overload of their own, integers and floating-point numbers
  // alike.
  template <class Tag>
  typename Tag::Type make(Tag) {
    using Type = typename Tag::Type;
    if constexpr (!std::is_floating_point_v<Type>) return static_cast<Type>(integer());
    if (Contains(command_, {"PixelStore"})) return static_cast<Type>(make(context::tag::Sizei()));
    constexpr float kOdd[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f, 1e-40f, 0x1p31f, -1};
    const uint32_t word = words_.next();
    if (word <= 0xFFFF) return static_cast<Type>(word);
    // Above 0xFFFF, a word with one of its top three bits set gives its signed low byte over 64,
    // from -2 to just under 2: a low byte of 0xC0 is -64 and gives -1. The other words pick an odd
    // value.
    return static_cast<Type>(word >> 29 ? static_cast<int8_t>(word) / 64.0f : kOdd[word % std::size(kOdd)]);
  }

  template <class Tag>
  const typename Tag::Type* make(context::tag::In<Tag>) {
    auto* const elements = reinterpret_cast<typename Tag::Type*>(nextInput());
    // Element 5 repeats element 1, and so on, so an array uses up four elements' worth of words
    // however many the command reads.
    for (int i = 0; i < kMostElements; ++i)
      elements[i] = i < kDescribedElements ? make(Tag()) : elements[i % kDescribedElements];
    return elements;
  }
  const void* make(context::tag::In<context::tag::Void>) {
    // Comes first, because with a buffer bound the pointer is an offset and no memory is filled.
    if (const auto offset = bufferOffset(false)) return *offset;
    // Null is legal here, as for a texture image without contents, so one word in four asks for
    // it.
    if (Contains(command_, {"glTexImage", "glBufferData", "Pointer"}) && words_.next() % 4 == 0) return nullptr;
    // Untyped memory is filled with floats: 16 of them, or 64 bytes. What a command reads beyond
    // them is still inside the block.
    return make(context::tag::In<context::tag::Float>());
  }
  const GLchar* make(context::tag::In<context::tag::Char>) { return text(); }
  template <class Tag>
  typename Tag::Type* make(context::tag::Out<Tag>) {
    if constexpr (std::is_same_v<Tag, context::tag::Void>) {
      if (const auto offset = bufferOffset(true)) return *offset;
    }
    // All output pointers share the start of the second block, as nothing reads the results back.
    return reinterpret_cast<typename Tag::Type*>(memory()[1].data());
  }

 private:
  // Words up to 0xFFFF stand for themselves, those from 0x20000000 up give 0 to 8, which are
  // likely object names and small counts, and those between pick an odd value: 0x10001 gives
  // INT_MAX.
  GLint integer() {
    constexpr GLint kOdd[] = {-1, INT_MAX, INT_MIN, 0x10000, 0x40000000, -kSide, 255, 8193};
    const uint32_t word = words_.next();
    if (word <= 0xFFFF) return static_cast<GLint>(word);
    return word >> 29 ? static_cast<GLint>(word % 9) : kOdd[word % std::size(kOdd)];
  }

  const char* text() { return kTexts[words_.next() % std::size(kTexts)]; }

  std::byte* nextInput() {
    // Sized for doubles, the widest elements, so 128 bytes for each array and no overlap between
    // two arrays of one call.
    constexpr size_t kInputBytes = kMostElements * sizeof(double);
    return &memory()[0][inputs_++ * kInputBytes];
  }

  /// With a buffer bound, a pointer is an offset that may lie anywhere.
  std::optional<void*> bufferOffset(bool isWritten) {
    // The command's name tells which binding decides: pack or unpack for pixels, the array buffer
    // for vertex pointers, the element array buffer for indices. Other commands get real memory.
    GLenum binding = isWritten ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING;
    if (Contains(command_, {"Pointer", "Interleaved"}) && !isWritten) {
      binding = GL_ARRAY_BUFFER_BINDING;
    } else if (Contains(command_, {"Elements"})) {
      binding = GL_ELEMENT_ARRAY_BUFFER_BINDING;
    } else if (!Contains(command_, {"Image", "Pixels"})) {
      return std::nullopt;
    }
    // Stays 0 if GL refuses the query, as it does between glBegin and glEnd, and the pointer is
    // then real memory.
    GLint buffer = 0;
    glGetIntegerv(binding, &buffer);
    return buffer ? std::optional(reinterpret_cast<void*>(make(context::tag::Intptr()))) : std::nullopt;
  }

  // A reference, so that the words used up here are gone for the caller's next call too.
  WordReader& words_;
  std::string_view command_;
  bool boundsCounts_;
  // Input arrays handed out so far. Each call has its own Arguments, so it starts again at the
  // front of the block.
  size_t inputs_ = 0;
};

template <class... Values>
void Print(std::string_view name, Values... values) {
  // Pointers are shown as addresses and all else as numbers, so a character type does not print as
  // a character.
  std::cerr << name;
  ((std::cerr << ' ' << std::conditional_t<std::is_pointer_v<Values>, const void*, double>(values)), ...);
  std::cerr << '\n';
}

template <class Result, class... Tags>
void Invoke(PROC function, std::string_view name, WordReader& words) {
  Arguments arguments(words, name, (std::is_pointer_v<typename Tags::Type> || ...));
  // The braces matter: they make the arguments from left to right, while the order within a
  // function call's parentheses is unspecified, and the same input could then mean different
  // calls.
  const std::tuple<typename Tags::Type...> values{arguments.make(Tags())...};
  // Printed before the call, so that the last line names the call that crashed.
  if (std::getenv("VEK_FUZZ_PRINT")) std::apply([&](auto... value) { Print(name, value...); }, values);
  // The tags of the table's row give back the command's own signature, which the cast from PROC
  // needs to be right.
  std::apply(reinterpret_cast<typename Result::Type (*)(typename Tags::Type...)>(function), values);
}

/// The lengths of texts have to be true.
bool InvokeWithText(PROC function, std::string_view name, WordReader& words) {
  // Leaves before it takes a word, so that Invoke still finds all of the command's words.
  if (name != "glProgramStringARB" && name != "glShaderSource") return false;
  const uint32_t target = words.next();
  const char* text = kTexts[words.next() % std::size(kTexts)];
  if (name == "glShaderSource") {
    // Null lengths tell GL that the text ends at its zero byte.
    reinterpret_cast<SignatureOf<Slot::ShaderSource>*>(function)(target % 9, 1, &text, nullptr);
  } else {
    reinterpret_cast<SignatureOf<Slot::ProgramStringARB>*>(function)(
        target % 2 ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
        static_cast<GLsizei>(std::strlen(text)), text);
  }
  return true;
}

using namespace context::tag;
constexpr void (*kInvokers[])(PROC, std::string_view, WordReader&) = {
#define CMD(slot, name, ...) Invoke<__VA_ARGS__>,
#include "context/table/commands.def"
#undef CMD
};

// The first slots are symbols that the library exports; the others come from wglGetProcAddress,
// which needs a current context and may return null.
PROC FindFunction(size_t slot) {
  const char* name = kNames[slot].data();
  return slot < context::kRuntimeSlotCount ? reinterpret_cast<PROC>(dlsym(RTLD_DEFAULT, name))
                                           : wglGetProcAddress(name);
}

template <Slot S, class... Values>
void CallByName(Values... values) {
  reinterpret_cast<SignatureOf<S>*>(FindFunction(context::SlotIndex(S)))(values...);
}

/// Most inputs are to draw something; arrays without memory come from pointer commands.
void PointArraysAt(const void* memory) {
  // With no array buffer bound, the pointers below are addresses and not offsets.
  CallByName<Slot::BindBuffer>(GL_ARRAY_BUFFER, 0u);
  glVertexPointer(4, GL_FLOAT, 0, memory);
  glNormalPointer(GL_FLOAT, 0, memory);
  glColorPointer(4, GL_FLOAT, 0, memory);
  glIndexPointer(GL_FLOAT, 0, memory);
  glEdgeFlagPointer(0, memory);
  CallByName<Slot::SecondaryColorPointer>(3, GL_FLOAT, 0, memory);
  CallByName<Slot::FogCoordPointer>(GL_FLOAT, 0, memory);
  // Counts down from 7, so that unit 0 is the active one when the loop ends.
  for (GLuint unit = 8; unit-- > 0;) {
    CallByName<Slot::ClientActiveTexture>(GL_TEXTURE0 + unit);
    glTexCoordPointer(4, GL_FLOAT, 0, memory);
  }
  for (GLuint index = 0; index < 16; ++index)
    CallByName<Slot::VertexAttribPointer>(index, 4, GL_FLOAT, GL_FALSE, 0, memory);
}

/// Between glBegin and glEnd there is no asking.
bool MayBeCompiling() {
  // The -1 survives a refused query and so counts as compiling; only an answer of 0 rules it out.
  GLint list = -1;
  glGetIntegerv(GL_LIST_INDEX, &list);
  return list != 0;
}

HDC OpenWindow() {
  const HDC dc = GetDC(vekCreateWindow("fuzz", 0, 0, kSide, kSide));
  const PIXELFORMATDESCRIPTOR wanted = {.nSize = sizeof wanted,
                                        .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
                                        .cColorBits = 32,
                                        .cAccumBits = 64,
                                        .cDepthBits = 24,
                                        .cStencilBits = 8};
  Require(SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), nullptr), "no pixel format");
  return dc;
}

void Run(WordReader words) {
  // Comes before the window, so that the root is set when the platform layer is first used.
  static const PrivateRoot root;
  static const HDC dc = OpenWindow();
  // It keeps the device open from one input to the next.
  [[maybe_unused]] static const HGLRC idle = wglCreateContext(dc);
  // Arrays and images read past what the arguments wrote, so no byte may be left over from the input before.
  for (std::vector<std::byte>& block : Arguments::memory()) block.assign(kMemoryBytes, std::byte());

  // Each input gets a new context, so that no GL state carries over from the one before.
  const HGLRC context = wglCreateContext(dc);
  Require(context && wglMakeCurrent(dc, context), "no context");
  PointArraysAt(Arguments::memory()[0].data());
  bool hasNestedCall = false;
  for (int calls = 0; calls < kMostCalls && !words.empty(); ++calls) {
    const size_t slot = words.next() % context::kSlotCount;
    if (kNames[slot].starts_with("glCallList") && MayBeCompiling()) {
      // A list that calls itself twice rightly runs for ever.
      if (kNames[slot] != "glCallList" || std::exchange(hasNestedCall, true)) continue;
    }
    const PROC function = FindFunction(slot);
    // Without a function the argument words stay unread, and the next of them is taken as a slot.
    if (function && !InvokeWithText(function, kNames[slot], words)) kInvokers[slot](function, kNames[slot], words);
  }
  SwapBuffers(dc);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
  // Asked after the context is gone, so that faults from its last frame and its deletion count as
  // well.
  if (const char* fault = vekHostFault(0)) Require(false, fault);
}

}  // namespace
}  // namespace vek::fuzz

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vek::fuzz::Run({data, size});
  return 0;
}
