/*
 * Fills the built-in level with the variables, constants and structure types that a shader can
 * name without declaring them. A Declarer enters the inputs and outputs of one stage, then the
 * gl_Max constants, then the uniform state. Each of them passes through declare, which allocates
 * from the level's pool, takes the next number from lastId and inserts the symbol. The resource
 * limits supply both the values of constants and the lengths of arrays such as gl_TexCoord. They
 * are used just as passed: raising them to their minimums is a separate function, which has to run
 * before the declaration to have any effect on it.
 */
#include "glsl/builtins/built_ins.h"

namespace vek::glsl {
namespace {

using Limits = GlslResourceLimits;

constexpr TType kFloat = {BasicType::Float};
constexpr TType kVec2 = {BasicType::Float, 2};
constexpr TType kVec3 = {BasicType::Float, 3};
constexpr TType kVec4 = {BasicType::Float, 4};
constexpr TType kMat3 = {BasicType::Float, 3, 3};
constexpr TType kMat4 = {BasicType::Float, 4, 4};

// Pairs a name with a pointer to its member, so that one table serves both constants(), which
// reads the limit, and RaisedToMinimums, which also writes it. A limit without a row here gets no
// constant and is not raised.
constexpr std::pair<std::string_view, int Limits::*> kLimitConstants[] = {
    {"gl_MaxLights", &Limits::maxLights},
    {"gl_MaxClipPlanes", &Limits::maxClipPlanes},
    {"gl_MaxTextureUnits", &Limits::maxTextureUnits},
    {"gl_MaxTextureCoords", &Limits::maxTextureCoords},
    {"gl_MaxVertexAttribs", &Limits::maxVertexAttribs},
    {"gl_MaxVertexUniformComponents", &Limits::maxVertexUniformComponents},
    {"gl_MaxVaryingFloats", &Limits::maxVaryingFloats},
    {"gl_MaxVertexTextureImageUnits", &Limits::maxVertexTextureImageUnits},
    {"gl_MaxCombinedTextureImageUnits", &Limits::maxCombinedTextureImageUnits},
    {"gl_MaxTextureImageUnits", &Limits::maxTextureImageUnits},
    {"gl_MaxFragmentUniformComponents", &Limits::maxFragmentUniformComponents},
    {"gl_MaxDrawBuffers", &Limits::maxDrawBuffers},
};

/// Names from drafts of the language, which follow no limit.
constexpr std::pair<std::string_view, int> kFixedConstants[] = {
    {"gl_MaxTextureCoordsARB", 8},         {"gl_MaxVertexAttributesGL2", 16},  {"gl_MaxVertexUniformFloatsGL2", 512},
    {"gl_MaxVaryingFloatsGL2", 32},        {"gl_MaxVertexTextureUnitsGL2", 1}, {"gl_MaxFragmentTextureUnitsGL2", 16},
    {"gl_MaxFragmentUniformFloatsGL2", 1},
};

constexpr Field kDepthRange[] = {{"near", kFloat}, {"far", kFloat}, {"diff", kFloat}};
constexpr Field kPoint[] = {
    {"size", kFloat},
    {"sizeMin", kFloat},
    {"sizeMax", kFloat},
    {"fadeThresholdSize", kFloat},
    {"distanceConstantAttenuation", kFloat},
    {"distanceLinearAttenuation", kFloat},
    {"distanceQuadraticAttenuation", kFloat},
};
constexpr Field kMaterial[] = {
    {"emission", kVec4}, {"ambient", kVec4}, {"diffuse", kVec4}, {"specular", kVec4}, {"shininess", kFloat},
};
/// In the order of the tracked state, where the cosine shares a vector with the direction.
constexpr Field kLightSource[] = {
    {"ambient", kVec4},
    {"diffuse", kVec4},
    {"specular", kVec4},
    {"position", kVec4},
    {"halfVector", kVec4},
    {"spotDirection", kVec3},
    {"spotCosCutoff", kFloat},
    {"constantAttenuation", kFloat},
    {"linearAttenuation", kFloat},
    {"quadraticAttenuation", kFloat},
    {"spotExponent", kFloat},
    {"spotCutoff", kFloat},
};
constexpr Field kLightModel[] = {{"ambient", kVec4}};
constexpr Field kLightModelProducts[] = {{"sceneColor", kVec4}};
constexpr Field kLightProducts[] = {{"ambient", kVec4}, {"diffuse", kVec4}, {"specular", kVec4}};
constexpr Field kFog[] = {{"color", kVec4}, {"density", kFloat}, {"start", kFloat}, {"end", kFloat}, {"scale", kFloat}};

// Keeps references, not copies, so the level and the limits must outlive it.
// DeclareBuiltInVariables creates one on its stack and drops it on return.
class Declarer {
 public:
  Declarer(BuiltInLevel& level, const Limits& limits) : level_(level), limits_(limits) {}

  // The stages need separate lists because a name can change its role between them: gl_Color is an
  // attribute here and an incoming varying in fragmentVariables.
  void vertexVariables() {
    declareEach(Qualifier::Attribute, kVec4, {"gl_Vertex", "gl_Color", "gl_SecondaryColor"});
    // The count is a fixed eight, giving gl_MultiTexCoord0 to gl_MultiTexCoord7 whatever
    // maxTextureCoords says.
    for (int unit = 0; unit < 8; ++unit)
      declare(Qualifier::Attribute, kVec4, "gl_MultiTexCoord" + std::to_string(unit));
    declare(Qualifier::Attribute, kVec3, "gl_Normal");
    declare(Qualifier::Attribute, kFloat, "gl_FogCoord");
    declare(Qualifier::VertexId, {BasicType::Int}, "gl_VertexID");
    declare(Qualifier::VertexIndex, {BasicType::Int, 3}, "gl_VertexIndex").extensions = Extension::Tessellator;
    declare(Qualifier::BarycentricCoord, kVec3, "gl_BarycentricCoord").extensions = Extension::Tessellator;

    declareEach(Qualifier::VaryingOut, kVec4,
                {"gl_FrontColor", "gl_BackColor", "gl_FrontSecondaryColor", "gl_BackSecondaryColor"});
    sharedVaryings(Qualifier::VaryingOut);
    declare(Qualifier::Position, kVec4, "gl_Position");
    declare(Qualifier::PointSize, kFloat, "gl_PointSize");
    declare(Qualifier::ClipVertex, kVec4, "gl_ClipVertex");
  }

  void fragmentVariables() {
    declareEach(Qualifier::VaryingIn, kVec4, {"gl_Color", "gl_SecondaryColor", "gl_StuffedCoord"});
    declare(Qualifier::VaryingIn, kVec2, "gl_PointCoord");
    sharedVaryings(Qualifier::VaryingIn);
    declare(Qualifier::FrontFacing, {BasicType::Bool}, "gl_FrontFacing");
    declare(Qualifier::FragCoord, kVec4, "gl_FragCoord");
    declare(Qualifier::PrimitiveId, {BasicType::Int}, "gl_PrimitiveID");
    declare(Qualifier::FragColor, kVec4, "gl_FragColor");
    declare(Qualifier::FragDepth, kFloat, "gl_FragDepth");
    // Takes its length from the limit that also becomes gl_MaxDrawBuffers, so an index below that
    // constant stays within the array.
    declare(Qualifier::FragData, kVec4.arrayOf(limits_.maxDrawBuffers), "gl_FragData");
  }

  void constants() {
    for (const auto& [name, limit] : kLimitConstants) constant(name, limits_.*limit);
    for (const auto& [name, value] : kFixedConstants) constant(name, value);
  }

  void uniformState() {
    const auto uniforms = [this](const TType& type, std::initializer_list<std::string_view> names) {
      declareEach(Qualifier::Uniform, type, names);
    };
    // Four forms of three matrices give twelve names, and the texture matrices add one array per
    // form. ModelView with InverseTranspose, for instance, becomes
    // gl_ModelViewMatrixInverseTranspose.
    for (const std::string_view form : {"", "Inverse", "Transpose", "InverseTranspose"}) {
      for (const std::string_view matrix : {"ModelView", "Projection", "ModelViewProjection"}) {
        uniforms(kMat4, {Concat("gl_", matrix, "Matrix", form)});
      }
      uniforms(kMat4.arrayOf(limits_.maxTextureCoords), {Concat("gl_TextureMatrix", form)});
    }
    uniforms(kMat3, {"gl_NormalMatrix"});
    uniforms(kFloat, {"gl_NormalScale"});
    uniforms(structure("gl_DepthRangeParameters", kDepthRange), {"gl_DepthRange"});
    uniforms(kVec4.arrayOf(limits_.maxClipPlanes), {"gl_ClipPlane"});
    uniforms(structure("gl_PointParameters", kPoint), {"gl_Point"});
    // The structure is made once, before either variable, so the front and back materials share
    // one type and its name is entered ahead of them.
    uniforms(structure("gl_MaterialParameters", kMaterial), {"gl_FrontMaterial", "gl_BackMaterial"});
    uniforms(structure("gl_LightSourceParameters", kLightSource).arrayOf(limits_.maxLights), {"gl_LightSource"});
    uniforms(structure("gl_LightModelParameters", kLightModel), {"gl_LightModel"});
    uniforms(structure("gl_LightModelProducts", kLightModelProducts),
             {"gl_FrontLightModelProduct", "gl_BackLightModelProduct"});
    uniforms(structure("gl_LightProducts", kLightProducts).arrayOf(limits_.maxLights),
             {"gl_FrontLightProduct", "gl_BackLightProduct"});
    uniforms(kVec4.arrayOf(limits_.maxTextureImageUnits), {"gl_TextureEnvColor"});
    // Each letter gives two arrays, for S gl_EyePlaneS and gl_ObjectPlaneS, with one plane for
    // each texture coordinate set.
    for (const std::string_view coordinate : {"S", "T", "R", "Q"}) {
      uniforms(kVec4.arrayOf(limits_.maxTextureCoords),
               {Concat("gl_EyePlane", coordinate), Concat("gl_ObjectPlane", coordinate)});
    }
    uniforms(structure("gl_FogParameters", kFog), {"gl_Fog"});
  }

 private:
  // The name is copied into the pool because callers pass temporaries, such as the result of
  // Concat, that are gone after the statement. Returning the variable lets callers set extensions,
  // values or userType once it has been entered.
  TVariable& declare(Qualifier qualifier, const TType& type, std::string_view name) {
    auto* variable =
        level_.pool.make<TVariable>(TSymbol{level_.pool.copy(name), ++level_.lastId, true}, type.with(qualifier));
    level_.symbols.insert(*variable);
    return *variable;
  }

  void declareEach(Qualifier qualifier, const TType& type, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) declare(qualifier, type, name);
  }

  // Both stages call this with opposite directions, which keeps the names, types and array length
  // of what one writes and the other reads identical.
  void sharedVaryings(Qualifier direction) {
    declare(direction, kVec4.arrayOf(limits_.maxTextureCoords), "gl_TexCoord");
    declare(direction, kFloat, "gl_FogFragCoord");
  }

  // The value is a single component allocated from the pool, since the variable only points at it
  // and has to find it there after this method returns.
  void constant(std::string_view name, int value) {
    const auto* component = level_.pool.make<ConstUnion>(ConstUnion::from(BasicType::Int, value));
    declare(Qualifier::Const, {BasicType::Int}, name).values = {component, 1};
  }

  // Enters the type's name as a symbol of its own, marked userType to tell it from a variable;
  // CheckRedeclaration relies on that mark. The type handed back does not carry the Temporary
  // qualifier of that symbol, so the caller can give it Uniform or make an array of it.
  TType structure(std::string_view name, std::span<const Field> fields) {
    const TType type = MakeStructureType(level_.pool, name, fields);
    declare(Qualifier::Temporary, type, name).userType = true;
    return type;
  }

  BuiltInLevel& level_;
  const Limits& limits_;
};

}  // namespace

void DeclareBuiltInVariables(BuiltInLevel& level, Language language, const GlslResourceLimits& limits) {
  Declarer declarer(level, limits);
  // A language other than Vertex gets the fragment variables.
  language == Language::Vertex ? declarer.vertexVariables() : declarer.fragmentVariables();
  declarer.constants();
  declarer.uniformState();
}

GlslResourceLimits RaisedToMinimums(GlslResourceLimits limits) {
  // The default member values of the limits structure are the minimums, so changing a default
  // there also changes what is enforced here.
  constexpr Limits kMinimums;
  // Works on the by-value copy and only ever raises: with a minimum of 8, a limit of 4 becomes 8
  // and one of 16 stays.
  for (const auto& [name, limit] : kLimitConstants) limits.*limit = std::max(limits.*limit, kMinimums.*limit);
  return limits;
}

}  // namespace vek::glsl
