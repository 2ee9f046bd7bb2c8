#include "jit/stage_image.h"

#include <cstring>
#include <type_traits>

#include "jit/x86/x86_emitter.h"

namespace vek::jit {
namespace {

/// "SVPS": written first, with the sizes of the records, so that an image of another build is refused.
constexpr uint32_t kImageMark = 0x53505653;

struct ImageHead {
  uint32_t mark = kImageMark;
  std::array<uint32_t, 7> recordSizes{};
  uint32_t stage = 0;
  uint32_t hasFlow = 0;
  uint32_t wholeOnly = 0;
  uint32_t outputStride = 0;
  uint32_t isa = 0;
  uint32_t codeSize = 0;
  std::array<uint32_t, 6> counts{};
  JitSystemValues systemValues;
};

template <class T>
constexpr bool kImageable = std::is_trivially_copyable_v<T>;
static_assert(kImageable<IlInstruction> && kImageable<JitCaseEntry> && kImageable<JitDefinition> &&
              kImageable<JitInputUse> && kImageable<JitOutputRecord> && kImageable<JitSystemValues> &&
              kImageable<ImageHead>);

constexpr std::array<uint32_t, 7> kRecordSizes = {
    sizeof(ImageHead),     sizeof(IlInstruction), sizeof(JitCaseEntry),   sizeof(std::array<uint32_t, 4>),
    sizeof(JitDefinition), sizeof(JitInputUse),   sizeof(JitOutputRecord)};

/// The stage's tables, in the order in which the image holds them.
template <class Stage, class Visit>
void ForEachTable(Stage& stage, Visit&& visit) {
  visit(stage.instructions);
  visit(stage.cases);
  visit(stage.literals);
  visit(stage.definitions);
  visit(stage.inputs);
  visit(stage.outputs);
}

void Append(std::vector<std::byte>& out, const void* data, size_t size) {
  if (size == 0) return;
  const auto* bytes = static_cast<const std::byte*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

class ImageCursor {
 public:
  explicit ImageCursor(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::span<const std::byte> take(size_t size) {
    if (!ok_ || size > bytes_.size() - at_) {
      ok_ = false;
      return {};
    }
    const auto taken = bytes_.subspan(at_, size);
    at_ += size;
    return taken;
  }
  template <class T>
  bool read(T& value) {
    const auto bytes = take(sizeof(T));
    if (ok_) std::memcpy(&value, bytes.data(), sizeof(T));
    return ok_;
  }
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  std::span<const std::byte> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

uint32_t RoutineIsaBits(uint32_t isa) {
  using namespace x86;
  return isa & (kIsaTwoLane | kIsaSse | kIsaSse2 | kIsaExtensions | kIsaDenormalsAsZero | kIsa64Bit);
}

bool RoutineRunsUnder(uint32_t built, uint32_t runner) {
  using namespace x86;
  built = RoutineIsaBits(built);
  runner = RoutineIsaBits(runner);
  constexpr uint32_t kSameMode = kIsaDenormalsAsZero | kIsa64Bit;
  return (built & kSameMode) == (runner & kSameMode) && (built & ~runner) == 0;
}

std::vector<std::byte> WriteStageImage(const JitStageProgram& stage, std::span<const std::byte> routine, uint32_t isa) {
  ImageHead head{.recordSizes = kRecordSizes,
                 .stage = stage.stage,
                 .hasFlow = stage.hasFlow,
                 .wholeOnly = stage.wholeOnly,
                 .outputStride = stage.outputStride,
                 .isa = RoutineIsaBits(isa),
                 .codeSize = static_cast<uint32_t>(routine.size()),
                 .systemValues = stage.systemValues};
  size_t table = 0;
  ForEachTable(stage, [&](const auto& items) { head.counts[table++] = static_cast<uint32_t>(items.size()); });
  std::vector<std::byte> image;
  Append(image, &head, sizeof head);
  ForEachTable(stage, [&](const auto& items) { Append(image, items.data(), items.size() * sizeof items[0]); });
  Append(image, routine.data(), routine.size());
  return image;
}

bool ReadStageImage(std::span<const std::byte> image, JitStageProgram& stage, StageImageRoutine& routine) {
  ImageCursor in(image);
  ImageHead head;
  if (!in.read(head) || head.mark != kImageMark || head.recordSizes != kRecordSizes || head.stage >= kStageCount)
    return false;
  size_t table = 0;
  ForEachTable(stage, [&](auto& items) {
    using Item = typename std::remove_reference_t<decltype(items)>::value_type;
    const uint32_t count = head.counts[table++];
    const auto bytes = in.take(size_t{count} * sizeof(Item));
    if (!in.ok()) return;
    items.resize(count);
    if (count) std::memcpy(items.data(), bytes.data(), bytes.size());
  });
  routine = {in.take(head.codeSize), head.isa};
  if (!in.ok() || !in.atEnd()) return false;
  // Flow targets index the stage's own instructions.
  for (const IlInstruction& ins : stage.instructions) {
    if (ins.jumpTarget > stage.instructions.size()) return false;
  }
  stage.stage = static_cast<uint8_t>(head.stage);
  stage.hasFlow = head.hasFlow != 0;
  stage.wholeOnly = head.wholeOnly != 0;
  stage.outputStride = head.outputStride;
  stage.systemValues = head.systemValues;
  return true;
}

}  // namespace vek::jit
