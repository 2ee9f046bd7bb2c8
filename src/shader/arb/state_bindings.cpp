/*
 * Turns the text of a state binding, such as `light[2].position`, into the tracked entry or the
 * run of matrix rows that it names. ParseStateBinding matches the first word, with `matrix` and
 * the internal `tesk` handled apart from the table, and passes the scanner to the function for
 * that word. That function consumes the remaining tokens in order and reports a bad one through
 * the scanner. The scanner's position is the only state that carries over, so the order of the
 * calls is the grammar.
 */
#include "shader/arb/bindings.h"
#include "shader/tracked_state_layout.h"

namespace vek::shader::arb {
namespace {

constexpr int kLights = 8;
constexpr int kClipPlanes = 6;
constexpr int kModelviewMatrices = 4;
constexpr int kProgramMatrices = 32;
constexpr int kMatrixRows = 4;

// Each function starts behind its item's word and gives the tracked entry.

/// `[n].`
int LightNumber(Scanner& in) {
  const int light = in.index(kLights, "invalid light number");
  in.expect(".");
  return light;
}

/// `front.`, `back.` or nothing.
std::optional<int> Face(Scanner& in) {
  const auto face = in.acceptOneOf({"front", "back"});
  if (face) in.expect(".");
  return face;
}

/// `.word`
int Property(Scanner& in, std::initializer_list<std::string_view> words, std::string_view error) {
  in.expect(".");
  return in.expectOneOf(words, error);
}

// Without a face the front, 0, is meant; `back` is 1. A property's position in the list is its
// entry number, so the words must keep their order: `material.back.specular` gives face 1, entry
// 3.
uint32_t Material(Scanner& in) {
  in.expect(".");
  const int face = Face(in).value_or(0);
  return TrackedEntry(
      TrackedGroup::Material, face,
      in.expectOneOf({"emission", "ambient", "diffuse", "specular", "shininess"}, "invalid material property"));
}

uint32_t Light(Scanner& in) {
  const int light = LightNumber(in);
  if (in.accept("half")) return TrackedEntry(TrackedGroup::HalfVector, light);
  if (in.accept("attenuation")) return TrackedEntry(TrackedGroup::Light, light, LightEntry::Attenuation);
  if (in.accept("spot")) {
    Property(in, {"direction"}, "invalid spot light property");
    return TrackedEntry(TrackedGroup::Light, light, LightEntry::SpotDirection);
  }
  return TrackedEntry(TrackedGroup::Light, light,
                      in.expectOneOf({"ambient", "diffuse", "specular", "position"}, "invalid light property"));
}

uint32_t LightModel(Scanner& in) {
  in.expect(".");
  // `ambient` belongs to no face, so it is tried before a face is read; behind `front.` or `back.`
  // only `scenecolor` is accepted.
  if (in.accept("ambient")) return TrackedEntry(TrackedGroup::LightModelAmbient);
  const int face = Face(in).value_or(0);
  in.expect("scenecolor", "invalid light model property");
  return TrackedEntry(TrackedGroup::SceneColor, face, 1);
}

uint32_t LightProduct(Scanner& in) {
  const int light = LightNumber(in);
  const int face = Face(in).value_or(0);
  // The two faces of a light lie side by side: light 3 gives 2 * 3 + 0 = 6 for the front and 7 for
  // the back.
  return TrackedEntry(TrackedGroup::LightProduct, 2 * light + face,
                      in.expectOneOf({"ambient", "diffuse", "specular"}, "invalid light product property"));
}

uint32_t Fog(Scanner& in) {
  return TrackedEntry(TrackedGroup::Fog, 0, Property(in, {"color", "params"}, "invalid fog property"));
}

uint32_t DepthRange(Scanner& in) {
  Property(in, {"range"}, "invalid depth property");
  return TrackedEntry(TrackedGroup::DepthRange);
}

uint32_t TexEnv(Scanner& in) {
  const int unit = in.optionalIndex(kProgramTextureUnits, "invalid legacy texture unit");
  Property(in, {"color"}, "invalid texenv property");
  return TrackedEntry(TrackedGroup::TexEnv, unit);
}

uint32_t Point(Scanner& in) {
  // The list position serves as the flag: `size` is 0 and so false, `attenuation` is 1 and so
  // true.
  const bool attenuation =
      Property(in, {"size", "attenuation"}, "invalid point state:  expected 'size' or 'attenuation'");
  return TrackedEntry(attenuation ? TrackedGroup::PointAttenuation : TrackedGroup::PointSize);
}

uint32_t ClipPlane(Scanner& in) {
  const int plane = in.index(kClipPlanes, "invalid clip plane");
  Property(in, {"plane"}, "unexpected clip plane property");
  return TrackedEntry(TrackedGroup::ClipPlane, plane);
}

uint32_t TexGen(Scanner& in) {
  const int set = in.optionalIndex(kProgramTexCoordSets, "invalid texture coordinate");
  const bool object = Property(in, {"eye", "object"}, "invalid texgen type:  expected 'eye' or 'object'");
  in.expect(".");
  in.require(in.kind() == TokenKind::Word, "invalid texcoord type:  expected 's', 't', 'r', or 'q'");
  return TrackedEntry(object ? TrackedGroup::TexGenObject : TrackedGroup::TexGenEye, set,
                      in.expectOneOf({"s", "t", "r", "q"}, "invalid texcoord type:  expected 's', 't', 'r',or 'q'"));
}

uint32_t InternalLight(Scanner& in) {
  constexpr std::string_view kError = "invalid tesk light property";
  const int light = LightNumber(in);
  // Outside a vertex program `spot` and `modelview` are not even tried, so they reach the last
  // expect and get the same error as an unknown word.
  if (in.inVertexProgram() && in.accept("spot")) {
    Property(in, {"direction"}, kError);
    return TrackedEntry(TrackedGroup::SpotDirection, light);
  }
  if (in.inVertexProgram() && in.accept("modelview")) {
    const bool half = Property(in, {"direction", "half"}, kError);
    return TrackedEntry(half ? TrackedGroup::ObjectHalfVector : TrackedGroup::LightObjectDirection, light);
  }
  in.expect("direction", kError);
  return TrackedEntry(TrackedGroup::LightDirection, light);
}

uint32_t Internal(Scanner& in) {
  in.expect(".");
  if (in.accept("fog")) return TrackedEntry(TrackedGroup::Fog, 0, 2);
  if (in.accept("light")) return InternalLight(in);
  if (in.inVertexProgram() && in.accept("material")) {
    in.expect(".");
    const int face = Face(in).value_or(0);
    in.expect("indexes", "invalid tesk material property");
    return TrackedEntry(TrackedGroup::Material, face, MaterialEntry::ColorIndexes);
  }
  if (in.accept("normal")) {
    Property(in, {"scale"}, "invalid tesk normal property");
    return TrackedEntry(TrackedGroup::NormalRescale);
  }
  if (in.accept("attrib")) {
    Property(in, {"color"}, "invalid tesk attrib property");
    return TrackedEntry(TrackedGroup::ConstantOne);
  }
  // The properties below are for fragment programs only. A vertex program that has matched nothing
  // by now stops here.
  in.require(!in.inVertexProgram(), "invalid tesk property");
  if (in.accept("viewport")) return TrackedEntry(TrackedGroup::Viewport);
  if (in.accept("position")) {
    return TrackedEntry(TrackedGroup::Viewport, 0,
                        1 + Property(in, {"scale", "offset"}, "invalid tesk position property"));
  }
  in.expect("texenv", "invalid tesk property");
  const int unit = in.index(kProgramTextureUnits, "invalid legacy texture unit");
  const bool rotation = Property(in, {"scale", "bumpRotMatrix"}, "invalid tesk texenv property");
  return rotation ? TrackedEntry(TrackedGroup::BumpRotation, unit) : TrackedEntry(TrackedGroup::TexEnv, unit, 1);
}

std::pair<TrackedGroup, int> MatrixName(Scanner& in) {
  if (in.accept("projection")) return {TrackedGroup::Projection, 0};
  if (in.accept("mvp")) return {TrackedGroup::ModelviewProjection, 0};
  if (in.accept("modelview")) {
    // A vertex program has just the one modelview matrix, so `modelview[1]` is an error there,
    // while a fragment program may name 0 to 3.
    const int count = in.inVertexProgram() ? 1 : kModelviewMatrices;
    return {TrackedGroup::Modelview, in.optionalIndex(count, "invalid modelview matrix number")};
  }
  if (in.accept("texture")) {
    return {TrackedGroup::TextureMatrix, in.optionalIndex(kProgramTexCoordSets, "invalid texture coordinate")};
  }
  // A limit of 0 admits no number, so a fragment program's `palette` ends in its own error instead
  // of the general one that a vertex program gets.
  if (!in.inVertexProgram() && in.accept("palette")) in.index(0, "invalid palette matrix number");
  in.expect("program", "invalid matrix property");
  return {TrackedGroup::ProgramMatrix, in.index(kProgramMatrices, "invalid program matrix number")};
}

// Gives the first row's register and the number of rows. A `.` behind the name may introduce a
// modifier or a row, and behind a modifier a second `.` is needed for a row:
// `matrix.mvp.transpose.row[1..2]` gives variant 1, first row 1 and 2 rows. Without a row selector
// the whole matrix is meant, which only an array can hold.
StateRange Matrix(Scanner& in, bool inArray) {
  in.expect(".");
  const auto [group, index] = MatrixName(in);

  auto variant = MatrixVariant::Plain;
  bool selectsRows = in.accept(".");
  if (selectsRows) {
    in.require(in.kind() == TokenKind::Word, "invalid matrix modifier");
    if (const auto modifier = in.acceptOneOf({"transpose", "invtrans", "inverse"})) {
      // The words stand in the order of the enumerators behind Plain: `transpose` is 1, `invtrans`
      // 2 and `inverse` 3.
      variant = static_cast<MatrixVariant>(1 + *modifier);
      selectsRows = in.accept(".");
    }
  }
  if (!selectsRows) {
    in.require(inArray, "missing matrix row selector");
    return {TrackedMatrixRow(group, index, variant), kMatrixRows};
  }

  in.expect("row", "invalid matrix row selector");
  in.expect("[");
  const int first = in.integerBelow(kMatrixRows, "invalid matrix row number");
  // A single binding takes one row, so outside an array `..` is not looked for and the expect of
  // `]` rejects it. Equal ends, as in `row[2..2]`, are one row.
  const int last = inArray && in.accept("..") ? in.integerBelow(kMatrixRows, "invalid matrix row number") : first;
  in.require(last >= first, "invalid matrix row range");
  in.expect("]");
  return {TrackedMatrixRow(group, index, variant, first), last - first + 1};
}

struct StateItem {
  std::string_view word;
  bool inVertex;
  bool inFragment;
  uint32_t (*parse)(Scanner&);
};

// `light` stands before `lightmodel` and `lightprod`, so the search relies on accept comparing
// whole words and not beginnings.
constexpr StateItem kStateItems[] = {
    {"material", true, true, Material},      {"light", true, true, Light},  {"lightmodel", true, true, LightModel},
    {"lightprod", true, true, LightProduct}, {"fog", true, true, Fog},      {"depth", true, true, DepthRange},
    {"texenv", false, true, TexEnv},         {"point", true, false, Point}, {"clip", true, false, ClipPlane},
    {"texgen", true, false, TexGen},
};

}  // namespace

StateRange ParseStateBinding(Scanner& in, bool inArray, bool internalBindings) {
  if (in.accept("matrix")) return Matrix(in, inArray);
  if (internalBindings && in.accept("tesk")) return {Internal(in)};
  for (const StateItem& item : kStateItems) {
    // The program kind is tested before the word is consumed. An item of the other kind, such as
    // `texenv` in a vertex program, is thus passed over and ends in the general error below.
    if ((in.inVertexProgram() ? item.inVertex : item.inFragment) && in.accept(item.word)) return {item.parse(in)};
  }
  in.fail("invalid state binding");
}

}  // namespace vek::shader::arb
