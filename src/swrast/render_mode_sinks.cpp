/*
 * Takes primitives where the rasteriser otherwise would and reports on their vertices instead of
 * making fragments. The factory picks a sink by the state's render mode, and points, lines,
 * triangles and strip signals then reach it through the `PrimitiveSink` interface. Selection turns
 * corners into depth hits; feedback writes a token followed by the vertices, in a layout fixed
 * when the sink is made. Both write straight into results that the driver context owns, so a sink
 * must not outlive it.
 */
#include "swrast/render_mode_sinks.h"

#include <utility>

#include "gl/driver_context.h"
#include "gl/state/state_record.h"
#include "gl/vertex/render_mode_state.h"

namespace vek::swrast {

using context::ContextLinks;

namespace {

class SelectionSink final : public PrimitiveSink {
 public:
  explicit SelectionSink(const ContextLinks& links) : results_(*links.driver->renderMode) {}

  void point(const SwVertex& vertex, const Shading&) override { results_.addHit(vertex.window[2]); }
  void line(const SwVertex& from, const SwVertex& to, const Shading& shading) override {
    // Both ends are reported, so a line from depth 0.2 to 0.7 gives the hit its whole depth range.
    for (const SwVertex* end : {&from, &to}) point(*end, shading);
  }
  void triangle(const SwVertex& a, const SwVertex& b, const SwVertex& c, const Shading& shading) override {
    for (const SwVertex* corner : {&a, &b, &c}) point(*corner, shading);
  }

 private:
  gl::RenderModeState& results_;
};

class FeedbackSink final : public PrimitiveSink {
 public:
  explicit FeedbackSink(const ContextLinks& links)
      : out_(links.driver->renderMode->feedback),
        type_(links.state->renderMode.feedbackType),
        colorCount_(links.state->visual.indexMode ? 1 : 4) {}

  void point(const SwVertex& vertex, const Shading& shading) override { write({GL_POINT_TOKEN}, {&vertex}, shading); }
  void line(const SwVertex& from, const SwVertex& to, const Shading& shading) override {
    // Reading the flag also clears it: the first line after a restart gets the reset token and the
    // ones that follow get the plain token.
    const GLenum token = std::exchange(restarts_, false) ? GL_LINE_RESET_TOKEN : GL_LINE_TOKEN;
    write({token}, {&from, &to}, shading);
  }
  void triangle(const SwVertex& a, const SwVertex& b, const SwVertex& c, const Shading& shading) override {
    write({GL_POLYGON_TOKEN, 3}, {&a, &b, &c}, shading);
  }
  bool takesPolygons() const override { return true; }
  void polygon(std::span<const SwVertex* const> corners, const Shading& shading) override {
    write({GL_POLYGON_TOKEN, static_cast<GLenum>(corners.size())}, corners, shading);
  }
  void restartLine() override { restarts_ = true; }
  // A strip that carries on from earlier vertices is no new start, so its next line must not get
  // the reset token.
  void continueStrip(int64_t /*position*/) override { restarts_ = false; }

  void write(std::initializer_list<GLenum> head, std::initializer_list<const SwVertex*> vertices,
             const Shading& shading) {
    write(head, std::span(vertices.begin(), vertices.size()), shading);
  }
  void write(std::initializer_list<GLenum> head, std::span<const SwVertex* const> vertices, const Shading& shading) {
    for (GLenum word : head) out_.append(static_cast<GLfloat>(word));
    for (const SwVertex* vertex : vertices) {
      append(vertex->window, type_ == GL_2D ? 2 : 3);
      if (type_ == GL_4D_COLOR_TEXTURE) out_.append(vertex->clip[3]);
      // These comparisons rely on the numeric order of the feedback types, from GL_2D up to
      // GL_4D_COLOR_TEXTURE. With four colour components, GL_3D_COLOR_TEXTURE takes 3 + 4 + 4 = 11
      // floats a vertex, and GL_4D_COLOR_TEXTURE takes 12 because clip w follows z.
      if (type_ >= GL_3D_COLOR) append(shading.color(*vertex, kPrimaryColor), colorCount_);
      if (type_ >= GL_3D_COLOR_TEXTURE) append(vertex->varyings[kTexCoord0], 4);
    }
  }

 private:
  void append(const Vec4& values, size_t count) {
    for (float value : std::span(values).first(count)) out_.append(value);
  }

  gl::ResultWriter<GLfloat>& out_;
  GLenum type_;
  /// A colour-index context feeds back the index alone.
  size_t colorCount_;
  bool restarts_ = true;
};

}  // namespace

std::unique_ptr<PrimitiveSink> MakeRenderModeSink(const ContextLinks& links) {
  switch (links.state->renderMode.mode) {
    case GL_SELECT: return std::make_unique<SelectionSink>(links);
    case GL_FEEDBACK: return std::make_unique<FeedbackSink>(links);
    default: return nullptr;
  }
}

void FeedBackVertex(const ContextLinks& links, GLenum token, const SwVertex& vertex) {
  // The sink lasts for this call alone, but it appends to the context's own writer, so the words
  // follow those already fed back.
  FeedbackSink(links).write({token}, {&vertex}, {});
}

}  // namespace vek::swrast
