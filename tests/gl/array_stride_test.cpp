// Arrays in buffer objects whose strides lie anywhere GL allows: a stride wider than the chip's fetch takes must still
// draw what the application gave, not nothing. The workstation's multi-index draw reads each array at its own stride.
#include <cstring>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using ArrayStrides = GlTest;

/// A triangle that covers the window, green at each corner, its position and colour `stride` bytes apart for each
/// vertex.
std::vector<unsigned char> GreenTriangleRecords(GLsizei stride) {
  constexpr float kCorners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
  constexpr float kGreen[4] = {0, 1, 0, 1};
  std::vector<unsigned char> records(size_t(stride) * 3);
  for (size_t v = 0; v < 3; ++v) {
    std::memcpy(&records[v * stride], kCorners[v], sizeof kCorners[v]);
    std::memcpy(&records[v * stride + 8], kGreen, sizeof kGreen);
  }
  return records;
}

TEST_F(ArrayStrides, ABufferObjectsArraysDrawAtEveryStride) {
  constexpr GLsizei kStrides[] = {24, 124, 128, 252, 256, 1024, 2044, 2048, 65536};
  static const GLushort kIndices[] = {0, 1, 2};
  for (const GLsizei stride : kStrides) {
    for (const bool generic : {false, true}) {
      const std::vector<unsigned char> records = GreenTriangleRecords(stride);
      GLuint buffer = 0;
      GL_PROC(GenBuffers)(1, &buffer);
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
      GL_PROC(BufferData)(GL_ARRAY_BUFFER, records.size(), records.data(), GL_STATIC_DRAW);
      if (generic) {
        GL_PROC(VertexAttribPointer)(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        GL_PROC(EnableVertexAttribArray)(0);
      } else {
        glVertexPointer(2, GL_FLOAT, stride, nullptr);
        glEnableClientState(GL_VERTEX_ARRAY);
      }
      glColorPointer(4, GL_FLOAT, stride, reinterpret_cast<const void*>(8));
      glEnableClientState(GL_COLOR_ARRAY);
      for (const bool indexed : {false, true}) {
        ClearTo(kBlack);
        if (indexed)
          glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, kIndices);
        else
          glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_PIXEL(4, 4, kGreen) << "stride " << stride << (generic ? ", generic" : "")
                                   << (indexed ? ", indexed" : "");
        EXPECT_PIXEL(60, 60, kGreen) << "stride " << stride;
      }
      GL_PROC(DisableVertexAttribArray)(0);
      glDisableClientState(GL_VERTEX_ARRAY);
      glDisableClientState(GL_COLOR_ARRAY);
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
      GL_PROC(DeleteBuffers)(1, &buffer);
    }
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

/// A board whose contexts offer the multi-index draw glDrawElementsTRN.
class WorkstationArrays : public ManualGlTest {
 protected:
  void SetUp() override {
    options.privateSettings = WorkstationBoardSettings();
    open();
  }
};

struct MultiIndexCase {
  const char* name;
  /// Bytes from one vertex's record to the next; 0: positions and coordinates in arrays of their own.
  GLsizei stride;
  /// The coordinates through a list of their own, which makes the draw gather its vertices.
  bool ownList;
};

// Unit 0's texture coordinates are read as their array lays them out, as every other array of the draw is: vertex i
// takes texel (i, 15 - i), and no byte past the array's last element is read.
TEST_F(WorkstationArrays, TheMultiIndexDrawReadsTextureCoordinatesAtTheirOwnStride) {
  constexpr int kCount = 16;
  std::vector<GLubyte> texels;
  for (int t = 0; t < 16; ++t)
    for (int s = 0; s < 16; ++s) texels.insert(texels.end(), {GLubyte(s * 16 + 8), GLubyte(t * 16 + 8), 0, 255});
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, options.width, 0, options.height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GLuint positions[kCount], coordinates[kCount];
  for (GLuint i = 0; i < kCount; ++i) positions[i] = coordinates[i] = i;

  constexpr MultiIndexCase kCases[] = {
      {"packed arrays", 0, false}, {"records of 16 bytes", 16, false}, {"packed arrays, own list", 0, true}};
  for (const MultiIndexCase& c : kCases) {
    // Position, then coordinates, in each record; or all positions, then all coordinates, each array exactly long
    // enough.
    std::vector<GLfloat> floats(kCount * 4);
    const size_t step = c.stride ? 4 : 2, second = c.stride ? 2 : kCount * 2;
    for (int i = 0; i < kCount; ++i) {
      floats[i * step] = i + 0.5f;
      floats[i * step + 1] = 0.5f;
      floats[second + i * step] = (i + 0.5f) / 16;
      floats[second + i * step + 1] = (15 - i + 0.5f) / 16;
    }
    glVertexPointer(2, GL_FLOAT, c.stride, floats.data());
    glTexCoordPointer(2, GL_FLOAT, c.stride, floats.data() + second);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    ClearTo(kBlack);
    GL_PROC(DrawElementsTRN)(GL_POINTS, kCount, positions, nullptr, c.ownList ? coordinates : nullptr);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << c.name;
    const Picture picture = ReadPicture(kCount, 1);
    for (int i = 0; i < kCount; ++i)
      EXPECT_TRUE(IsColor(picture.at(i, 0), {(i * 16 + 8) / 255.0f, ((15 - i) * 16 + 8) / 255.0f, 0, 1}))
          << c.name << ", vertex " << i;
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace vek::test
