/*
 * Declares the built-in functions by expanding short textual prototypes into concrete overloads.
 * DeclareFamilies runs through the choices of the placeholders, DeclareLookup composes the texture
 * lookups from a table of base names, and both end in DeclareInstance, which parses one text for
 * one choice and enters the function in the level. A choice that names a type which does not exist
 * is dropped without an error, and the tables depend on this to leave out sizes that make no
 * sense. The stage and the supported extensions decide which functions are declared and which
 * operator some of them carry.
 */
#include "glsl/builtins/built_ins.h"

namespace vek::glsl {
namespace {

using enum Operator;

/// A prototype stands for each choice of its placeholders. With n from 1 to 4: `genType` is a float or a vector of n,
/// `genNumber` the same for each of float, int and unsigned int, and `number` its scalar. N and M run from 2 to 4.
struct Prototype {
  // Spaces, commas and brackets all just separate words, but the text has to end in `)` right
  // after the last type, or in `()` without parameters, because DeclareInstance stops on exactly
  // these endings.
  std::string_view text;
  Operator op;
};

// A name may have several rows, which become overloads. Rows returning bvecN give nothing for n =
// 1, as there is no bvec1, so lessThan exists for vectors of 2 to 4 only.
constexpr Prototype kCommon[] = {
    {"genType radians(genType)", Radians},
    {"genType degrees(genType)", Degrees},
    {"genType sin(genType)", Sin},
    {"genType cos(genType)", Cos},
    {"genType tan(genType)", Tan},
    {"genType asin(genType)", Asin},
    {"genType acos(genType)", Acos},
    {"genType atan(genType)", Atan},
    {"genType exp(genType)", Exp},
    {"genType exp2(genType)", Exp2},
    {"genType log(genType)", Log},
    {"genType log2(genType)", Log2},
    {"genType sqrt(genType)", Sqrt},
    {"genType inversesqrt(genType)", InverseSqrt},
    {"genType abs(genType)", Abs},
    {"genType sign(genType)", Sign},
    {"genType floor(genType)", Floor},
    {"genType ceil(genType)", Ceil},
    {"genType fract(genType)", Fract},
    {"genType truncate(genType)", Truncate},
    {"genType round(genType)", Round},
    {"genType normalize(genType)", Normalize},
    {"highp genType fract(highp genType)", Fract},
    {"genType atan(genType, genType)", Atan},
    {"genType pow(genType, genType)", Pow},
    {"genType mod(genType, genType)", Mod},
    {"genType reflect(genType, genType)", Reflect},
    {"genType step(genType, genType)", Step},
    {"genType mod(genType, float)", Mod},
    {"genType step(float, genType)", Step},
    {"genNumber min(genNumber, genNumber)", Min},
    {"genNumber min(genNumber, number)", Min},
    {"genNumber max(genNumber, genNumber)", Max},
    {"genNumber max(genNumber, number)", Max},
    {"genNumber clamp(genNumber, genNumber, genNumber)", Clamp},
    {"genNumber clamp(genNumber, number, number)", Clamp},
    {"genType mix(genType, genType, genType)", Mix},
    {"genType mix(genType, genType, float)", Mix},
    {"genType smoothstep(genType, genType, genType)", SmoothStep},
    {"genType smoothstep(float, float, genType)", SmoothStep},
    {"float length(genType)", Length},
    {"float distance(genType, genType)", Distance},
    {"float dot(genType, genType)", Dot},
    {"vec3 cross(vec3, vec3)", Cross},
    {"genType faceforward(genType, genType, genType)", FaceForward},
    {"genType refract(genType, genType, float)", Refract},
    {"float noise1(genType)", Noise},
    {"vec2 noise2(genType)", Noise},
    {"vec3 noise3(genType)", Noise},
    {"vec4 noise4(genType)", Noise},
    {"matMxN matrixCompMult(matMxN, matMxN)", Multiply},
    {"matNxM transpose(matMxN)", Transpose},
    {"highp matNxM transpose(highp matMxN)", Transpose},
    {"matMxN outerProduct(vecN, vecM)", OuterProduct},
    {"bvecN lessThan(genNumber, genNumber)", LessThan},
    {"bvecN lessThanEqual(genNumber, genNumber)", LessThanEqual},
    {"bvecN greaterThan(genNumber, genNumber)", GreaterThan},
    {"bvecN greaterThanEqual(genNumber, genNumber)", GreaterThanEqual},
    {"bvecN equal(genNumber, genNumber)", VectorEqual},
    {"bvecN notEqual(genNumber, genNumber)", VectorNotEqual},
    {"bvecN equal(bvecN, bvecN)", VectorEqual},
    {"bvecN notEqual(bvecN, bvecN)", VectorNotEqual},
    {"bool any(bvecN)", Any},
    {"bool all(bvecN)", All},
    {"bvecN not(bvecN)", VectorNot},
    {"vec4 VertexTexture1D(buffer, float)", VertexTexture},
    {"vec4 loadBuffer(buffer, float)", LoadBuffer},
};

constexpr Prototype kVertexOnly[] = {
    {"vec4 ftransform()", Ftransform},
};

constexpr Prototype kFragmentOnly[] = {
    {"genType dFdx(genType)", DFdx},
    {"genType dFdy(genType)", DFdy},
    {"genType fwidth(genType)", Fwidth},
    {"vec4 textureCK(samplerCK, vec3, float)", TextureChromaKey},
    {"vec4 texture2D(msSampler2D, vec2, int)", TextureMultisample},
};

// Kept apart from the families because their operator depends on what is supported, and because
// they have no placeholders to run through.
constexpr std::string_view kTexelFetches[] = {
    "vec4 texelFetch1D(sampler1D, int, int)",      "vec4 texelFetch2D(sampler2D, ivec2, int)",
    "vec4 texelFetch3D(sampler3D, ivec3, int)",    "vec4 texelFetch2DRect(sampler2DRect, ivec2)",
    "vec4 texelFetchBuffer(samplerBuffer, int)",   "ivec4 texelFetchBuffer(isamplerBuffer, int)",
    "uvec4 texelFetchBuffer(usamplerBuffer, int)",
};

constexpr std::string_view kVertexFetches[] = {
    "vec4 vertexFetchQELX(__samplerVertexQELX, int)",
    "ivec4 vertexFetchQELX(__isamplerVertexQELX, int)",
};

struct Lookup {
  // The sampler, coordinate and gradient are type keywords that go into the prototype text. The
  // gradient is used twice, once for each derivative.
  std::string_view name, sampler, coordinate, gradient;
};

// Holds base names only; DeclareLookup appends the suffixes. Rows that share a name, such as
// texture2DProj with vec3 and with vec4, become overloads told apart by their coordinate.
constexpr Lookup kLookups[] = {
    {"texture1D", "sampler1D", "float", "float"},
    {"texture1DProj", "sampler1D", "vec2", "float"},
    {"texture1DProj", "sampler1D", "vec4", "float"},
    {"texture2D", "sampler2D", "vec2", "vec2"},
    {"texture2DProj", "sampler2D", "vec3", "vec2"},
    {"texture2DProj", "sampler2D", "vec4", "vec2"},
    {"texture3D", "sampler3D", "vec3", "vec3"},
    {"texture3DProj", "sampler3D", "vec4", "vec3"},
    {"textureCube", "samplerCube", "vec3", "vec3"},
    {"shadow1D", "sampler1DShadow", "vec3", "float"},
    {"shadow1DProj", "sampler1DShadow", "vec4", "float"},
    {"shadow2D", "sampler2DShadow", "vec3", "vec2"},
    {"shadow2DProj", "sampler2DShadow", "vec4", "vec2"},
    {"texture2DRect", "sampler2DRect", "vec2", "vec2"},
    {"texture2DRectProj", "sampler2DRect", "vec3", "vec2"},
    {"texture2DRectProj", "sampler2DRect", "vec4", "vec2"},
    {"shadow2DRect", "sampler2DRectShadow", "vec3", "vec2"},
    {"shadow2DRectProj", "sampler2DRectShadow", "vec4", "vec2"},
};

/// One choice of the placeholders.
struct Instance {
  // The defaults serve texts without placeholders, for which the choice makes no difference.
  BasicType number = BasicType::Float;
  uint8_t n = 1;
  uint8_t m = 2;

  /// Nothing when the type does not exist, such as a matrix of one row.
  std::optional<TType> resolve(std::string_view word) const {
    // The three words are tested before the letters are replaced, since they are not keywords. For
    // n = 1 genType is the plain float, not a vector.
    if (word == "genType") return TType{BasicType::Float, n};
    if (word == "genNumber") return TType{number, n};
    if (word == "number") return TType{number};
    std::string keyword(word);
    // Replaces every capital N and M in the word: with n = 2 and m = 3, matMxN becomes mat3x2. A
    // concrete type name containing either capital would be altered too, so none can be written in
    // a prototype. Sizes must stay below 10 to fit one character.
    std::ranges::replace(keyword, 'N', static_cast<char>('0' + n));
    std::ranges::replace(keyword, 'M', static_cast<char>('0' + m));
    return FindTypeKeyword(keyword);
  }
};

/// Takes the next word from the front of `text`; empty at its end.
std::string_view TakeWord(std::string_view& text) {
  constexpr std::string_view kSeparators = " (,)";
  // When only separators are left, the search gives npos, and the minimum turns that into removing
  // the whole text, so the word comes out empty.
  text.remove_prefix(std::min(text.find_first_not_of(kSeparators), text.size()));
  const std::string_view word = text.substr(0, text.find_first_of(kSeparators));
  text.remove_prefix(word.size());
  return word;
}

std::optional<TType> TakeType(std::string_view& text, const Instance& instance) {
  const std::string_view word = TakeWord(text);
  // `highp` is a word of its own, so the type is then the word after it. The flag is set on this
  // one type only, hence its repetition in prototypes for the return type and the parameter.
  std::optional<TType> type = instance.resolve(word == "highp" ? TakeWord(text) : word);
  if (type) type->highp = word == "highp";
  return type;
}

// Reads the text from front to back: return type, name, then parameters. The name is copied into
// the pool because DeclareLookup passes a text that lives only as long as its call.
void DeclareInstance(BuiltInLevel& level, Prototype prototype, const Instance& instance, Extensions extensions,
                     TextureLookup lookup = {}) {
  std::string_view text = prototype.text;
  const std::optional<TType> returnType = TakeType(text, instance);
  if (!returnType) return;

  auto* function = level.pool.make<TFunction>(level.pool, level.pool.copy(TakeWord(text)), *returnType);
  // `vec4 ftransform()` leaves `()` once the name is taken, so no parameter is read. `(genType,
  // float)` shrinks to `, float)` and then to `)`, which ends the loop after two.
  while (!text.ends_with("()") && text != ")") {
    const std::optional<TType> type = TakeType(text, instance);
    // The half-built function stays behind in the pool but is not inserted. Numbers are taken only
    // after this loop, so it uses none up.
    if (!type) return;
    function->parameters.push_back({.type = type->with(Qualifier::In)});
  }
  function->uniqueId = ++level.lastId;
  function->builtIn = true;
  function->extensions = extensions;
  function->op = prototype.op;
  function->lookup = lookup;
  level.symbols.insert(*function);
}

void DeclareFamilies(BuiltInLevel& level, std::span<const Prototype> prototypes) {
  for (const Prototype& prototype : prototypes) {
    const auto uses = [&](std::string_view placeholder) {
      return prototype.text.find(placeholder) != std::string_view::npos;
    };
    // The scalar type matters only to genNumber, so other texts leave after the round for float. A
    // genNumber row such as min goes through 3 types by 4 sizes, 12 instances.
    for (const BasicType number : {BasicType::Float, BasicType::Int, BasicType::Uint}) {
      for (uint8_t n = 1; n <= 4; ++n) {
        // Without a matrix, varying m would only repeat the same signature. For transpose, n and m
        // from 2 to 4 give nine functions, while n = 1 resolves to no matrix and gives none.
        for (uint8_t m = 2; m <= (uses("matM") ? 4 : 2); ++m) DeclareInstance(level, prototype, {number, n, m}, {});
      }
      if (!uses("genNumber")) break;
    }
  }
}

// Declares the variants of one base name. They differ in suffix, in the parameters after the
// coordinate, in the level of detail recorded for the lookup and in the extension required.
void DeclareLookup(BuiltInLevel& level, const Lookup& row, Language language, Extensions supported) {
  using enum TextureLookup::Level;
  const auto declare = [&](std::string_view suffix, std::string_view more, TextureLookup::Level form,
                           Extensions extensions) {
    const std::string text = Concat("vec4 ", row.name, suffix, "(", row.sampler, ", ", row.coordinate, more, ")");
    // The projective flag is read from the base name, because the full one may end in a suffix:
    // texture2DProjLod would fail the test.
    DeclareInstance(level, {text, Texture}, {}, extensions, {row.name.ends_with("Proj"), form});
  };
  // The prefix also covers sampler2DRectShadow. Rectangle lookups need their extension even in the
  // plain form and get neither a bias nor an explicit level.
  const bool rectangle = row.sampler.starts_with("sampler2DRect");
  const bool lodExtension = supported.any(Extension::ShaderTextureLod);
  const std::string gradients = Concat(", ", row.gradient, ", ", row.gradient);

  declare("", "", Implicit, rectangle ? Extension::TextureRectangle : Extensions{});
  if (lodExtension) declare("GradARB", gradients, Gradients, Extension::ShaderTextureLod);
  if (rectangle) return;

  declare("", ", float", Bias, {});
  if (lodExtension) declare("dP_ARB", gradients, Gradients, Extension::ShaderTextureLod);
  // The vertex stage has the Lod form without condition; elsewhere it exists only where the
  // extension is supported, and is then tied to it.
  if (language == Language::Vertex) {
    declare("Lod", ", float", Explicit, {});
  } else if (lodExtension) {
    declare("Lod", ", float", Explicit, Extension::ShaderTextureLod);
  }
}

}  // namespace

void DeclareBuiltInFunctions(BuiltInLevel& level, Language language, Extensions supported) {
  DeclareFamilies(level, kCommon);
  for (const Lookup& row : kLookups) DeclareLookup(level, row, language, supported);
  // The signatures are declared whether or not the extension is supported; only the operator tells
  // the two cases apart.
  for (const std::string_view text : kTexelFetches) {
    DeclareInstance(level, {text, supported.any(Extension::GpuShader4) ? TexelFetch : None}, {}, {});
  }
  // The fragment stage ends here, so ftransform and the vertex fetches are declared for the other
  // stage alone.
  if (language == Language::Fragment) return DeclareFamilies(level, kFragmentOnly);

  DeclareFamilies(level, kVertexOnly);
  for (const std::string_view text : kVertexFetches) {
    DeclareInstance(level, {text, supported.any(Extension::Tessellator) ? VertexFetch : None}, {},
                    Extension::Tessellator);
  }
}

}  // namespace vek::glsl
