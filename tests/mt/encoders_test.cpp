// Every queued command reaches the context's entries on the worker with the values that the application gave, in the
// order in which it gave them.

#include <array>
#include <random>
#include <string>

#include "mt/queue_fixture.h"
#include "mt/ring.h"
#include "mt/slot_kinds.h"

namespace vek::test {

using context::Slot;
using gl::DriverContext;
using mt::MtSlotKind;

namespace {

using enum Slot;

/// Values that a narrowing, a widening or a lost upper half would change.
class Arguments {
 public:
  explicit Arguments(uint64_t seed) : random_(seed) {}

  template <class T>
  T make() {
    if constexpr (std::is_pointer_v<T>) {
      using Element = std::remove_cv_t<std::remove_pointer_t<T>>;
      if constexpr (std::is_void_v<Element>) {
        // An address above 4 GB, which the queue hands on as a number.
        return reinterpret_cast<T>(uintptr_t{0x7654'3210'0000'0000} + 16 * (random_() % 4096));
      } else {
        auto& array = arrays_.emplace_back(std::make_unique<std::byte[]>(4 * sizeof(Element)));
        auto* elements = reinterpret_cast<Element*>(array.get());
        for (int i = 0; i < 4; ++i) elements[i] = make<Element>();
        return elements;
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(std::uniform_real_distribution<double>(-1e6, 1e6)(random_)) / T(7);
    } else if constexpr (std::is_same_v<T, GLbyte> || std::is_same_v<T, GLshort>) {
      return static_cast<T>(-1 - static_cast<int>(random_() % 100));
    } else if constexpr (sizeof(T) == 8) {
      return static_cast<T>(uint64_t{0x1'0000'0000} + random_() % 0x1000'0000);
    } else {
      // The top bit set, so that a sign extension would show.
      return static_cast<T>(random_() | (uint64_t{1} << (8 * sizeof(T) - 1)));
    }
  }

 private:
  std::mt19937_64 random_;
  std::vector<std::unique_ptr<std::byte[]>> arrays_;
};

/// How many values each array of a v-form holds: the digit in its name, two for a rectangle's corners, else one.
size_t ValuesPerArray(std::string_view name) {
  const size_t digit = name.find_first_of("1234");
  if (digit != name.npos) return static_cast<size_t>(name[digit] - '0');
  return name.starts_with("Rect") ? 2 : 1;
}

/// The by-value command of a v-form: its name without the 'v' in front of any suffix.
std::string ByValueName(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && std::isupper(static_cast<unsigned char>(name[end - 1]))) --end;
  return std::string(name.substr(0, end - 1)) + std::string(name.substr(end));
}

/// What the layer under the queue must see for one call: the values themselves, with those of a v-form's arrays in
/// place of the arrays.
template <Slot S, class... A>
RecordedCall Expected(A... a) {
  RecordedCall call{S, {}};
  if constexpr (mt::MtKindOf(S) == MtSlotKind::VForm) {
    call.slot = mt::DecoderSlotOf(S);
    EXPECT_EQ(std::string(SlotName(call.slot)), "gl" + ByValueName(std::string_view(SlotName(S)).substr(2)));
    const size_t values = ValuesPerArray(std::string_view(context::SlotName(S)).substr(2));
    const auto append = [&](auto argument) {
      if constexpr (std::is_pointer_v<decltype(argument)>) {
        for (size_t i = 0; i < values; ++i) AppendBytes(call.bytes, argument[i]);
      } else {
        AppendBytes(call.bytes, argument);
      }
    };
    (append(a), ...);
  } else {
    (AppendBytes(call.bytes, a), ...);
  }
  return call;
}

/// Calls an asynchronous command with fresh values and notes what the recorder must see.
template <Slot S, class Signature = context::SignatureOf<S>>
struct CallWithFreshValues;

template <Slot S, class R, class... A>
struct CallWithFreshValues<S, R(A...)> {
  static void run(Arguments& source, std::vector<RecordedCall>& expected) {
    const std::tuple<A...> arguments{source.make<A>()...};
    expected.push_back(std::apply([](A... a) { return Expected<S>(a...); }, arguments));
    std::apply([](A... a) { Gl<S>(a...); }, arguments);
    // What a v-form read is its own once the call has returned.
    const auto scramble = [](auto argument) {
      using T = decltype(argument);
      if constexpr (std::is_pointer_v<T> && !std::is_void_v<std::remove_pointer_t<T>>)
        std::memset(const_cast<std::remove_cv_t<std::remove_pointer_t<T>>*>(argument), 0xA5, 4 * sizeof *argument);
    };
    std::apply([&](A... a) { (scramble(a), ...); }, arguments);
  }
};

/// Calls `S` with fresh values where the queue records it by value.
template <Slot S>
void CallIfQueued(Arguments& source, std::vector<RecordedCall>& expected) {
  if constexpr ((mt::MtKindOf(S) == MtSlotKind::ByValue || mt::MtKindOf(S) == MtSlotKind::VForm) && S != ArrayElement)
    CallWithFreshValues<S>::run(source, expected);
}

/// One entry a slot, in the order of the slots. An array's initialiser takes every slot at one level, where a fold
/// over them would nest one expression a slot, deeper than some compilers allow.
using QueuedCall = void (*)(Arguments&, std::vector<RecordedCall>&);
template <size_t... I>
constexpr std::array<QueuedCall, sizeof...(I)> QueuedCalls(std::index_sequence<I...>) {
  return {&CallIfQueued<Slot{I}>...};
}
constexpr auto kQueuedCalls = QueuedCalls(std::make_index_sequence<context::kSlotCount>());

using QueuedArguments = QueueTest;

TEST_F(QueuedArguments, ReachTheEntriesUnchangedAndInOrder) {
  DriverContext& context = queued();
  Recorder& recorder = Recorder::PushOn(context);
  Arguments source(29);
  std::vector<RecordedCall> expected;
  for (const QueuedCall call : kQueuedCalls) call(source, expected);
  // Sizes above 4 GB, of a command that copies nothing.
  Gl<BufferData>(GL_ARRAY_BUFFER, GLsizeiptr{0x1'2345'6789}, nullptr, GL_STATIC_DRAW);
  RecordedCall& bufferData = expected.emplace_back(RecordedCall{BufferData, {}});
  AppendBytes(bufferData.bytes, GLenum{GL_ARRAY_BUFFER}), AppendBytes(bufferData.bytes, GLsizeiptr{0x1'2345'6789});
  AppendBytes(bufferData.bytes, GLenum{GL_STATIC_DRAW});

  EXPECT_EQ(expected.size(), 433u);
  Drain(context);
  ASSERT_EQ(recorder.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(recorder.calls[i], expected[i]) << "call " << i;
  EXPECT_EQ(std::ranges::count(recorder.threads, platform::CurrentThreadId()), 0);
}

/// Runs `call` and gives its packet: the one that ends at the new write position.
template <class Call>
std::pair<mt::MtPacket::Decoder, size_t> PacketOf(mt::MtQueue& queue, Call call) {
  std::byte* start = queue.writer.write;
  call();
  const auto* packet = reinterpret_cast<const mt::MtPacket*>(start);
  EXPECT_EQ(start + packet->size, queue.writer.write) << "one packet";
  return {packet->decoder, packet->size};
}

TEST_F(QueuedArguments, AVFormQueuesThePacketOfItsByValueForm) {
  DriverContext& context = queued();
  Recorder& recorder = Recorder::PushOn(context);
  mt::MtQueue& queue = QueueOf(context);
  Gl<End>();  // Whatever the worker was owed goes first.
  const GLdouble color[3] = {0.25, -1e300, 3};
  const GLshort vertex[3] = {-1, 2, -32768};
  const GLshort texture[2] = {-1, 300};
  const GLubyte attribute[4] = {255, 0, 1, 128};
  const GLshort corners[2][2] = {{1, 2}, {-3, 4}};
  const GLdouble fog = -0.5;
  const std::pair<std::function<void()>, std::function<void()>> kPairs[] = {
      {[&] { Gl<Color3dv>(color); }, [&] { Gl<Color3d>(color[0], color[1], color[2]); }},
      {[&] { Gl<Vertex3sv>(vertex); }, [&] { Gl<Vertex3s>(vertex[0], vertex[1], vertex[2]); }},
      {[&] { Gl<MultiTexCoord2sv>(GL_TEXTURE1, texture); },
       [&] { Gl<MultiTexCoord2s>(GL_TEXTURE1, texture[0], texture[1]); }},
      {[&] { Gl<VertexAttrib4Nubv>(3, attribute); },
       [&] { Gl<VertexAttrib4Nub>(3, attribute[0], attribute[1], attribute[2], attribute[3]); }},
      {[&] { Gl<Rectsv>(corners[0], corners[1]); },
       [&] { Gl<Rects>(corners[0][0], corners[0][1], corners[1][0], corners[1][1]); }},
      {[&] { Gl<FogCoorddv>(&fog); }, [&] { Gl<FogCoordd>(fog); }},
  };
  for (const auto& [vForm, byValue] : kPairs) {
    const auto first = PacketOf(queue, vForm);
    const auto second = PacketOf(queue, byValue);
    EXPECT_EQ(first.first, second.first) << "the same decoder";
    EXPECT_EQ(first.second, second.second);
  }
  Drain(context);
  ASSERT_EQ(recorder.calls.size(), 1 + 2 * std::size(kPairs));
  for (size_t i = 1; i < recorder.calls.size(); i += 2) EXPECT_EQ(recorder.calls[i], recorder.calls[i + 1]);
  EXPECT_EQ(recorder.calls[4].slot, Vertex3s);
}

TEST_F(QueuedArguments, ASynchronousCallReturnsWhatTheEntryReturns) {
  DriverContext& context = queued();
  Gl<Enable>(GL_BLEND);
  EXPECT_TRUE(Gl<IsEnabled>(GL_BLEND)) << "after the queued call";
  EXPECT_TRUE(QueueOf(context).writer.drained.load());
  for (const GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS})
    EXPECT_EQ(Gl<GetString>(name), context::Call<GetString>(context.dispatch.currentEntries(), name));

  Gl<BindBuffer>(GL_ARRAY_BUFFER, 3);
  Gl<BufferData>(GL_ARRAY_BUFFER, 64, nullptr, GL_STREAM_DRAW);
  void* mapped = Gl<MapBuffer>(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
  ASSERT_NE(mapped, nullptr);
  void* pointer = nullptr;
  Gl<GetBufferPointerv>(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
  EXPECT_EQ(pointer, mapped);
  std::memset(mapped, 0x3C, 64);
  EXPECT_TRUE(Gl<UnmapBuffer>(GL_ARRAY_BUFFER));
  uint8_t bytes[64] = {};
  Gl<GetBufferSubData>(GL_ARRAY_BUFFER, 0, 64, bytes);
  EXPECT_TRUE(std::ranges::all_of(bytes, [](uint8_t byte) { return byte == 0x3C; }));
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace vek::test
