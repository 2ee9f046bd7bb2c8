// The lighting equation. Each face sums its colours in two accumulators, light by light.

#include <vector>

#include "base/bits.h"
#include "context/state/enum_table.h"
#include "program/fixed/vertex_text.h"

namespace vek::program {

using context::Face;

namespace {

using enum MaterialInput;

constexpr const char* kFaceNames[] = {"front", "back"};
constexpr const char* kInputNames[kMaterialInputCount] = {"ambient", "diffuse", "specular", "emission", "shininess"};
/// Materials that change from vertex to vertex arrive in the generic attributes past the application's.
constexpr int kFirstMaterialAttribute = context::kMaxVertexAttribs;

// A material value as program text. If `perVertex` is set, the products that GL keeps ready in
// state.lightprod and scenecolor do not include it, and the program must do the multiplication
// itself.
struct MaterialSource {
  std::string name;
  bool perVertex;
};

bool TracksColor(ColorMaterialMode mode, MaterialInput input) {
  switch (mode) {
    case ColorMaterialMode::Ambient: return input == Ambient;
    case ColorMaterialMode::Diffuse: return input == Diffuse;
    case ColorMaterialMode::Emission: return input == Emission;
    case ColorMaterialMode::Specular: return input == Specular;
    case ColorMaterialMode::AmbientAndDiffuse: break;
  }
  return context::IsOneOf(input, Ambient, Diffuse);
}

/// The product of one, two or three values.
using Term = std::vector<std::string>;

class LightingWriter {
 public:
  explicit LightingWriter(FixedVertexTextBuilder& text) : text_(text), key_(text.key) {}

  void write() {
    if (key_.colorIndexBits) return writeIndexes();
    for (context::Face face : faces()) startAccumulators(face);
    for (index_ = 0; index_ < context::kMaxLights; ++index_)
      if (light().contributes()) addLight();
    // Both faces share the front outputs here: the secondary colour carries the primary
    // accumulator of the back face, and no secondary accumulator is output.
    if (key_.backColorInSecondary) {
      outputColor("front.primary", context::kFront);
      if (key_.fragment.readsSecondaryColor) outputColor("front.secondary", context::kBack);
    } else {
      for (context::Face face : faces()) outputColors(face);
    }
  }

 private:
  std::span<const context::Face> faces() const { return std::span(context::kFaces).first(key_.twoSided ? 2 : 1); }
  const LightKey& light() const { return key_.lights[index_]; }
  // A directional light has no distance, so its attenuation setting is ignored.
  bool isAttenuated() const { return light().positional && light().attenuated; }
  bool hasSpecular() const { return light().specular != LightColorClass::Black; }
  static std::string Primary(context::Face face) { return Fill("%1PrimaryAccum", kFaceNames[face]); }
  static std::string Secondary(context::Face face) { return Fill("%1SecondaryAccum", kFaceNames[face]); }
  static std::string Indexes(context::Face face) { return Fill("%1IndexAccum", kFaceNames[face]); }

  /// A colour-index visual lights with the material's ambient, diffuse and specular indexes: each light weighs them by
  /// the brightness of its diffuse and specular colours, and colour material does not apply. Each face sums the
  /// diffuse weight in x of its accumulator and the specular weight in y.
  void writeIndexes() {
    text_.declareScratch();
    text_.add("PARAM brightness = {0.30, 0.59, 0.11, 0.0};\n");
    for (context::Face face : faces()) {
      text_.declareTemp(Indexes(face));
      text_.add("MOV %1, 0;\n\n", Indexes(face));
    }
    for (index_ = 0; index_ < context::kMaxLights; ++index_)
      if (light().contributes()) addLight();
    for (context::Face face : faces()) {
      const std::string sum = Indexes(face);
      // With indexes A, D, S and weights d, s this computes A + (1 - s) d (D - A) + s (S - A). For
      // indexes 10, 30, 50 and both weights 0.5, scratch.w becomes 0.25 * 20 + 10 = 15, and the
      // output 0.5 * 40 + 15 = 35. The specular weight is held to 1, or 1 - s could turn negative.
      text_.add(
          "MIN %1.y, %1.y, 1.0;\n"
          "SUB scratch.xyz, state.tesk.material.%2.indexes, state.tesk.material.%2.indexes.x;\n"
          "SUB scratch.w, 1.0, %1.y;\n"
          "MUL scratch.w, scratch.w, %1.x;\n"
          "MAD scratch.w, scratch.w, scratch.y, state.tesk.material.%2.indexes.x;\n",
          sum, kFaceNames[face]);
      const bool secondary = face == context::kBack && key_.backColorInSecondary;
      text_.add("MAD result.color.%1.%2, %3.y, scratch.z, scratch.w;\n", secondary ? "front" : kFaceNames[face],
                secondary ? "secondary" : "primary", sum);
    }
  }

  /// The light's share of the diffuse and specular weights, by the coefficients in litResult.
  void addIndexTermsOfFace(context::Face face) {
    const std::string sum = Indexes(face);
    // attSpot.z is written only for such lights; for others it would be undefined or left from an
    // earlier light.
    const bool scaled = isAttenuated() || light().spot;
    text_.add("DP3 scratch.x, state.light[%1].diffuse, brightness;\nMUL scratch.x, scratch.x, litResult.y;\n", index_);
    if (hasSpecular()) {
      text_.add("DP3 scratch.y, state.light[%1].specular, brightness;\nMUL scratch.y, scratch.y, litResult.z;\n",
                index_);
    } else {
      // The sum below takes x and y together, so y must be cleared of what other steps have left
      // in scratch.
      text_.add("MOV scratch.y, 0.0;\n");
    }
    text_.add(scaled ? "MAD %1.xy, scratch, attSpot.z, %1;\n" : "ADD %1.xy, scratch, %1;\n", sum);
  }

  MaterialSource material(context::Face face, MaterialInput input) const {
    if (key_.colorMaterial && context::Covers(key_.colorMaterialFace, face) &&
        TracksColor(key_.colorMaterialMode, input))
      return {"vertex.color", true};
    const int number = ToUnderlying(input);
    // Each face has a run of attributes, one for each input: the specular colour of the back face
    // lies 5 + 2 = 7 past the first.
    if (key_.hasPerVertex(face, input))
      return {Fill("vertex.attrib[%1]", kFirstMaterialAttribute + face * kMaterialInputCount + number), true};
    return {Fill("state.material.%1.%2", kFaceNames[face], kInputNames[number]), false};
  }

  bool sceneColorVaries(context::Face face) const {
    return material(face, Ambient).perVertex || material(face, Emission).perVertex;
  }

  void startAccumulators(context::Face face) {
    if (key_.fragment.readsPrimaryColor) {
      text_.declareTemp(Primary(face));
      // GL's scene colour already holds the ambient product plus the emission, with the diffuse
      // alpha. If an input varies, the sum is made here and fills only xyz; `outputColor` adds the
      // alpha.
      if (sceneColorVaries(face)) {
        text_.add("MAD %1.xyz, state.lightmodel.ambient, %2, %3;\n", Primary(face), material(face, Ambient).name,
                  material(face, Emission).name);
      } else {
        text_.add("MOV %1, state.lightmodel.%2.scenecolor;\n", Primary(face), kFaceNames[face]);
      }
    }
    if (key_.fragment.readsSecondaryColor) {
      text_.declareTemp(Secondary(face));
      text_.add("MOV %1, 0;\n\n", Secondary(face));
    }
  }

  void addLight() {
    text_.needComputedNormal();
    for (const char* name : {"attSpot", "lightVector", "h", "litCoefs", "litResult", "mulResult"})
      text_.declareTemp(name);
    text_.declareScratch();

    computeLightVector();
    if (light().spot) computeSpotFactor();
    if (isAttenuated() && light().spot) {
      text_.add("MUL attSpot.z, attSpot.x, attSpot.y;\n");
    } else if (isAttenuated() || light().spot) {
      text_.add("MOV attSpot.z, attSpot.%1;\n", light().spot ? 'y' : 'x');
    }

    text_.add("DP3 litCoefs.x, computedNormal, lightVector;\n");
    if (hasSpecular()) {
      computeHalfVector();
      text_.add("DP3 litCoefs.y, computedNormal, h;\n");
    }
    // `computeCoefficients` negates litCoefs in place for the back face, so the front has to come
    // first.
    for (context::Face face : faces()) {
      computeCoefficients(face);
      key_.colorIndexBits ? addIndexTermsOfFace(face) : addTermsOfFace(face);
    }
  }

  /// The unit vector from the vertex to the light, and the distance attenuation in attSpot.x.
  void computeLightVector() {
    if (!light().positional) {
      return text_.add("MOV lightVector.xyz, state.tesk.light[%1].%2;\n", index_,
                       text_.lightsInObjectSpace ? "modelview.direction" : "direction");
    }
    text_.needVectorToEye();
    text_.add(light().unitW ? "ADD lightVector.xyz, normalVertexinEye, state.light[%1].position;\n"
                            : "RCP lightVector.w, state.light[%1].position.w;\n"
                              "MAD lightVector.xyz, state.light[%1].position, lightVector.w, normalVertexinEye;\n",
              index_);
    text_.add("DP3 lightVector.w, lightVector, lightVector;\n");
    // lightVector.w holds the squared distance only until RSQ replaces it, so the quadratic term
    // comes first, and the linear one waits until RCP has turned the reciprocal into the distance.
    // At distance 2 with coefficients 1, 0.5 and 0.25, attSpot.x is 0.25 * 4 + 1 = 2, then 3, and
    // finally 1/3.
    if (isAttenuated())
      text_.add("MAD attSpot.x, lightVector.w, state.light[%1].attenuation.z, state.light[%1].attenuation.x;\n",
                index_);
    text_.add("RSQ lightVector.w, lightVector.w;\nMUL lightVector.xyz, lightVector, lightVector.w;\n");
    if (isAttenuated()) {
      text_.add(
          "RCP lightVector.w, lightVector.w;\n"
          "MAD attSpot.x, state.light[%1].attenuation.y, lightVector.w, attSpot.x;\n"
          "RCP attSpot.x, attSpot.x;\n",
          index_);
    }
  }

  /// Into attSpot.y.
  void computeSpotFactor() {
    text_.add("DP3 scratch.x, state.tesk.light[%1].spot.direction, -lightVector;\n", index_);
    // The cutoff is tested before the cosine is held to 0, which is done because POW needs a base
    // that is not negative. With a limit of 0.8 and an exponent of 2, a cosine of 0.9 gives 0.81
    // and one of 0.7 gives 0.
    text_.add(light().hasSpotExponent ? "SGE scratch.y, scratch.x, state.tesk.light[%1].spot.direction.w;\n"
                                        "MAX scratch.x, scratch.x, 0.0;\n"
                                        "POW scratch.x, scratch.x, state.light[%1].attenuation.w;\n"
                                        "MUL attSpot.y, scratch.x, scratch.y;\n"
                                      : "SGE attSpot.y, scratch.x, state.tesk.light[%1].spot.direction.w;\n",
              index_);
  }

  void computeHalfVector() {
    if (key_.localViewer) {
      // The reciprocal of the distance to the eye is the same for all lights, so only the first
      // light to need it writes the code.
      if (!std::exchange(knowsEyeDistance_, true)) {
        text_.needVectorToEye();
        text_.add(
            "DP3 normalVertexinEye.w, normalVertexinEye, normalVertexinEye;\n"
            "RSQ normalVertexinEye.w, normalVertexinEye.w;\n");
      }
      text_.add("MAD h, normalVertexinEye, normalVertexinEye.w, lightVector;\n");
    } else if (light().positional) {
      text_.add("MOV h, lightVector;\nADD h.z, h, 1.0;\n");
    } else {
      // This half vector is state and does not depend on the vertex, so the return skips the
      // normalization below.
      return text_.add(text_.lightsInObjectSpace ? "MOV h, state.tesk.light[%1].modelview.half;\n"
                                                 : "MOV h, state.light[%1].half;\n",
                       index_);
    }
    text_.add("DP3 h.w, h, h;\nRSQ h.w, h.w;\nMUL h, h, h.w;\n");
  }

  /// The diffuse coefficient into litResult.y, and the specular one into litResult.z.
  void computeCoefficients(context::Face face) {
    // Without specular, litCoefs.y was not computed for this light, so LIT is avoided and only the
    // clamped diffuse coefficient is written.
    if (!hasSpecular()) return text_.add("MAX litResult.y, %1litCoefs.x, 0.0;\n", face == context::kBack ? '-' : ' ');
    if (face == context::kBack) text_.add("MOV litCoefs.x, -litCoefs.x;\nMOV litCoefs.y, -litCoefs.y;\n");
    text_.add("MOV litCoefs.w, %1.x;\nLIT litResult, litCoefs;\n", material(face, Shininess).name);
  }

  /// Appends `term` times the material's colour times the light's, unless the light has none.
  void collect(std::vector<Term>& terms, Term term, context::Face face, MaterialInput input,
               LightColorClass color) const {
    if (color == LightColorClass::Black) return;
    const char* property = kInputNames[ToUnderlying(input)];
    const MaterialSource source = material(face, input);
    // A term has up to three factors: a varying diffuse material under a coloured light gives
    // litResult.y, vertex.color and the light's diffuse colour, and a white light drops the last.
    // A lightprod value already contains the light.
    term.push_back(source.perVertex ? source.name
                                    : Fill("state.lightprod[%1].%2.%3", index_, kFaceNames[face], property));
    if (source.perVertex && color != LightColorClass::White)
      term.push_back(Fill("state.light[%1].%2", index_, property));
    terms.push_back(std::move(term));
  }

  void addTermsOfFace(context::Face face) {
    std::vector<Term> primary, secondary;
    // Separate specular goes to the secondary accumulator, and is left out if the fragment stage
    // does not read that colour.
    collect(key_.separateSpecular ? secondary : primary, {"litResult.z"}, face, Specular, light().specular);
    collect(primary, {}, face, Ambient, light().ambient);
    collect(primary, {"litResult.y"}, face, Diffuse, light().diffuse);
    if (key_.fragment.readsPrimaryColor) addTerms(Primary(face), primary);
    if (key_.fragment.readsSecondaryColor) addTerms(Secondary(face), secondary);
  }

  void addTerms(const std::string& accumulator, std::span<const Term> terms) {
    // Without a factor each term goes straight into the accumulator. Otherwise scratch gathers the
    // light's sum, so that attSpot.z is applied once, and `addTerm` gets mulResult as its spare
    // because scratch is in use.
    if (!isAttenuated() && !light().spot) {
      for (const Term& term : terms) addTerm(accumulator, term, "scratch");
    } else if (!terms.empty()) {
      const Term& first = terms[0];
      if (first.size() == 1) text_.add("MOV scratch.xyz, %1;\n", first[0]);
      for (size_t i = 1; i < first.size(); ++i)
        text_.add("MUL scratch.xyz, %1, %2;\n", i == 1 ? first[0] : "scratch", first[i]);
      for (const Term& term : terms.subspan(1)) addTerm("scratch", term, "mulResult");
      text_.add("MAD %1.xyz, scratch, attSpot.z, %1;\n", accumulator);
    }
  }

  void addTerm(const std::string& sum, const Term& term, const std::string& spare) {
    if (term.size() == 1) return text_.add("ADD %1.xyz, %2, %1;\n", sum, term[0]);
    // Three factors take two steps: the first two are multiplied into `spare`, which must not be
    // `sum`, and the MAD brings in the last.
    if (term.size() == 3) text_.add("MUL %1.xyz, %2, %3;\n", spare, term[0], term[1]);
    text_.add("MAD %1.xyz, %2, %3, %1;\n", sum, term.size() == 3 ? spare : term[0], term.back());
  }

  /// The alpha is that of the diffuse material, which the scene colour has brought along if it was used.
  void outputColor(const std::string& output, context::Face face) {
    text_.add("MOV result.color.%1, %2;\n", output, Primary(face));
    const MaterialSource diffuse = material(face, Diffuse);
    // The accumulator's w is unset if its sum was begun by MAD, and holds the alpha of the
    // material state if only the diffuse varies, so both cases need it replaced.
    if (diffuse.perVertex || sceneColorVaries(face)) text_.add("MOV result.color.%1.w, %2;\n", output, diffuse.name);
  }

  void outputColors(context::Face face) {
    if (key_.fragment.readsPrimaryColor) outputColor(Fill("%1.primary", kFaceNames[face]), face);
    if (key_.fragment.readsSecondaryColor)
      text_.add("MOV result.color.%1.secondary, %2;\nMOV result.color.%1.secondary.w, 1.0;\n", kFaceNames[face],
                Secondary(face));
  }

  FixedVertexTextBuilder& text_;
  const VertexProgramKey& key_;
  /// The light that is being written.
  int index_ = 0;
  /// normalVertexinEye.w holds the reciprocal of it.
  bool knowsEyeDistance_ = false;
};

}  // namespace

void EmitLighting(FixedVertexTextBuilder& text) { LightingWriter(text).write(); }

}  // namespace vek::program
