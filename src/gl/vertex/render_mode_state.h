#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

class GpuSelection;

/// Fills a buffer of the application's, and drops what does not fit.
template <class Word>
class ResultWriter {
 public:
  void start(Word* buffer, GLsizei size) {
    buffer_ = {buffer, static_cast<size_t>(size)};
    count_ = 0;
  }
  void append(Word word) {
    if (count_ < buffer_.size()) buffer_[count_] = word;
    ++count_;
  }
  size_t count() const { return count_; }
  bool overflowed() const { return count_ > buffer_.size(); }

 private:
  std::span<Word> buffer_;
  size_t count_ = 0;
};

/// The depths of a hit, in the scale of a hit record.
struct HitDepths {
  uint32_t nearest;
  uint32_t farthest;
};

/// What selection and feedback keep in the context.
struct RenderModeState {
  explicit RenderModeState(const context::ContextLinks& links);
  ~RenderModeState();
  void create();
  /// Before the emission goes: finishing a selection draws what is pending.
  void destroy();

  void beginSelection();
  /// Returns the number of hits, or -1 when they did not fit.
  GLint endSelection();
  /// Otherwise the software renderer does it.
  bool selectsOnGpu() const { return gpu_ != nullptr; }
  GpuSelection* gpuSelection() const { return gpu_.get(); }
  /// The processor's vertex path keeps the depths of what the draws would have drawn.
  bool selectsOnVertexPath() const { return pathSelects_; }
  void addHit(float windowDepth);
  /// Writes a record if anything has been hit under the present names. To be called before they change.
  void closeHit();

  GLuint* selectionBuffer = nullptr;
  GLsizei selectionBufferSize = 0;
  std::vector<GLuint> nameStack;

  ResultWriter<GLfloat> feedback;

 private:
  void widenHit(HitDepths depths);

  const context::ContextLinks& links_;
  bool prefersGpu_ = false;
  bool pathSelects_ = false;
  ResultWriter<GLuint> records_;
  GLint hitCount_ = 0;
  std::optional<HitDepths> hit_;
  /// Exists while the GPU is selecting.
  std::unique_ptr<GpuSelection> gpu_;
};

/// A valid raster position, at this window depth, is a hit of its own while selecting.
void AddRasterPosHit(DriverContext& context, float depth);

}  // namespace vek::gl
