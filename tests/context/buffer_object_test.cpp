#include <numeric>

#include "headless.h"

namespace vek::test {
namespace {

using enum context::Slot;

struct BufferObjects : Headless {
  void SetUp() override {
    Headless::SetUp();
    Use(create());
    Gl<BindBuffer>(GL_ARRAY_BUFFER, 1);
  }

  static GLint Parameter(GLenum name) {
    GLint value = -1;
    Gl<GetBufferParameteriv>(GL_ARRAY_BUFFER, name, &value);
    return value;
  }

  static std::vector<uint8_t> FillThroughMapping(size_t size, GLenum usage) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(usage));
    Gl<BufferData>(GL_ARRAY_BUFFER, size, nullptr, usage);
    std::memcpy(Gl<MapBuffer>(GL_ARRAY_BUFFER, GL_WRITE_ONLY), bytes.data(), size);
    EXPECT_TRUE(Gl<UnmapBuffer>(GL_ARRAY_BUFFER));
    return bytes;
  }

  static std::vector<uint8_t> Contents(GLenum target, size_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    Gl<GetBufferSubData>(target, offset, size, bytes.data());
    return bytes;
  }
};

TEST_F(BufferObjects, KeepTheirBytesInSystemAndInVideoMemory) {
  for (const GLenum usage : {GL_STREAM_DRAW, GL_STATIC_DRAW}) {
    const std::vector<uint8_t> bytes = FillThroughMapping(1001, usage);
    EXPECT_EQ(Contents(GL_ARRAY_BUFFER, 3, 998), std::vector(bytes.begin() + 3, bytes.end())) << usage;
    EXPECT_EQ(Parameter(GL_BUFFER_USAGE), GLint(usage));
    EXPECT_EQ(Parameter(GL_BUFFER_ACCESS), GL_WRITE_ONLY) << "reading back must not show as a mapping";
  }
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

TEST_F(BufferObjects, KeepTheirBytesWhenTheyChangeHeaps) {
  config::CurrentSettings.SeparatePixelBufferHeap = true;
  Use(create());
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 1);
  const std::vector<uint8_t> bytes = FillThroughMapping(301, GL_STATIC_DRAW);
  for (const GLenum target : {GL_PIXEL_UNPACK_BUFFER, GL_ELEMENT_ARRAY_BUFFER}) {
    Gl<BindBuffer>(target, 1);
    EXPECT_EQ(Contents(target, 0, bytes.size()), bytes) << target;
  }
}

TEST_F(BufferObjects, RefuseRangesThatDoNotFit) {
  Gl<BufferData>(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(Parameter(GL_BUFFER_SIZE), 0);
  Gl<BufferData>(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  constexpr std::pair<GLintptr, GLsizeiptr> kRanges[] = {{1, 16}, {17, 0},          {-1, 4},
                                                         {4, -1}, {PTRDIFF_MAX, 2}, {2, PTRDIFF_MAX}};
  char bytes[16];
  for (const auto& [offset, size] : kRanges) {
    Gl<BufferSubData>(GL_ARRAY_BUFFER, offset, size, bytes);
    EXPECT_EQ(TakeError(), GLenum{GL_INVALID_VALUE}) << offset << ' ' << size;
    Gl<GetBufferSubData>(GL_ARRAY_BUFFER, offset, size, bytes);
    EXPECT_EQ(TakeError(), GLenum{GL_INVALID_VALUE}) << offset << ' ' << size;
  }
  Gl<BufferData>(GL_ARRAY_BUFFER, PTRDIFF_MAX, nullptr, GL_STREAM_DRAW);
  EXPECT_EQ(TakeError(), GLenum{GL_OUT_OF_MEMORY});
  EXPECT_EQ(Parameter(GL_BUFFER_SIZE), 16);
}

TEST_F(BufferObjects, AMappingExcludesOtherAccessUntilItEnds) {
  Gl<BufferData>(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  void* const pointer = Gl<MapBuffer>(GL_ARRAY_BUFFER, GL_READ_ONLY);
  void* reported = nullptr;
  Gl<GetBufferPointerv>(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &reported);
  EXPECT_EQ(reported, pointer);
  EXPECT_EQ(Gl<MapBuffer>(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_OPERATION});
  Gl<BufferSubData>(GL_ARRAY_BUFFER, 0, 1, "");
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_OPERATION});

  Gl<BufferData>(GL_ARRAY_BUFFER, 16, nullptr, GL_STREAM_DRAW);
  EXPECT_EQ(Parameter(GL_BUFFER_MAPPED), GL_FALSE);
  EXPECT_FALSE(Gl<UnmapBuffer>(GL_ARRAY_BUFFER));
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_OPERATION});

  Gl<MapBuffer>(GL_ARRAY_BUFFER, GL_READ_WRITE);
  const GLuint name = 1;
  Gl<DeleteBuffers>(1, &name);
  EXPECT_FALSE(Gl<IsBuffer>(name));
  EXPECT_EQ(Parameter(GL_BUFFER_SIZE), -1);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_OPERATION});
}

}  // namespace
}  // namespace vek::test
