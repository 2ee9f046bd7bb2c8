// An application that makes and deletes its objects every frame, for many frames, keeps nothing: whatever the driver
// and the host layers hold after the first frames, they hold at the end.
#include <dirent.h>
#include <malloc.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "support/gl_fixture.h"
#include "vek/window.h"

namespace vek::test {
namespace {

// Measures what the process holds before and after rounds of frames, and fails when no round ends
// without growth. Most tests hand one frame as a lambda to expectNothingKept, which presents after
// each call, takes Holdings::Now at both ends of a round and lets HoldsNoMore compare the two. A
// frame must therefore delete what it makes and leave the fixture's window and context current.
// The last two tests go without rounds: one compares two snapshots around deleted buffers, the
// other asks whether a deleted name comes back empty. EntriesIn supplies the file and thread
// counts, or -1 for a folder that cannot be opened.
int EntriesIn(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

/// What a process and the host layers hold at one moment.
struct Holdings {
  uint64_t liveAllocations, videoBytes, systemBytes, liveContexts;
  uint64_t heapBytes;
  // While EntriesIn reads /proc/self/fd, its own open folder is listed there too, so the count of
  // files is one higher at every snapshot and the comparison is not affected.
  int files, threads;

  static Holdings Now() {
    // Memory that pending draws still use can be given back only after them, so the GPU is waited
    // for before anything is counted.
    glFinish();
    // uordblks is what the allocator has handed out of its arenas and hblkhd what it has mapped
    // separately for large blocks; without the second, a large block that is lost would not show.
    // The heap is read before EntriesIn opens its folders.
    const struct mallinfo2 heap = mallinfo2();
    return {vekHostCounter("liveAllocations"), vekHostCounter("videoBytesInUse"), vekHostCounter("systemBytesInUse"),
            vekHostCounter("liveContexts"),    heap.uordblks + heap.hblkhd,       EntriesIn("/proc/self/fd"),
            EntriesIn("/proc/self/task")};
  }
};

std::ostream& operator<<(std::ostream& out, const Holdings& h) {
  return out << h.liveAllocations << " allocations, " << h.videoBytes << " video bytes, " << h.systemBytes
             << " system bytes, " << h.liveContexts << " contexts, " << h.heapBytes << " heap bytes, " << h.files
             << " files, " << h.threads << " threads";
}

class LongRunning : public GlTest {
 protected:
  /// Runs `frame` and presents, `warmUp` times and then in rounds of `frames`, and checks that a round ends holding no
  /// more than it began with. Pools that grow in steps under the GPU's pace settle within a few rounds; what is lost
  /// a frame grows in every round. The heap may grow by what caches hold once filled, but not by a kilobyte a frame.
  void expectNothingKept(const char* what, const std::function<void(int)>& frame, int frames = 200, int warmUp = 50) {
    constexpr int kRounds = 4;
    // One counter runs through the warm-up and all rounds, at most 50 + 4 * 200 = 850 frames by
    // default, so the sizes that a frame derives from it keep cycling. In 200 frames a cycle of 2,
    // 4, 5 or 8 comes out even, and both snapshots follow a frame of the same size.
    int i = 0;
    for (; i < warmUp; ++i) frame(i), SwapBuffers(dc);
    Holdings before = Holdings::Now(), after = before;
    bool settled = false;
    for (int round = 0; round < kRounds && !settled; ++round) {
      // A round is measured from the end of the one before, not from the warm-up: growth in an
      // early round is forgiven as soon as a later round adds nothing, and the loop then stops.
      before = after;
      for (const int end = i + frames; i < end; ++i) frame(i), SwapBuffers(dc);
      after = Holdings::Now();
      settled = HoldsNoMore(after, before, frames);
    }
    EXPECT_TRUE(settled) << what << ", in each of " << kRounds << " rounds of " << frames
                         << " frames; the last:\n  before: " << before << "\n  after:  " << after;
    // GL keeps an error until it is read, so one check here covers the frames of all rounds in
    // this context. Errors raised in another context are not seen by it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
  }
  // The counts may fall but not rise by even one. Only the heap has room: with 200 frames it must
  // grow by less than 200 * 1024 = 204800 bytes.
  static bool HoldsNoMore(const Holdings& after, const Holdings& before, int frames) {
    return after.liveAllocations <= before.liveAllocations && after.videoBytes <= before.videoBytes &&
           after.systemBytes <= before.systemBytes && after.liveContexts <= before.liveContexts &&
           after.files <= before.files && after.threads <= before.threads &&
           after.heapBytes < before.heapBytes + frames * 1024u;
  }
};

/// Covers the window, sampling its textures at their centres.
void DrawQuad() {
  // glRectf sends no texture coordinates, so all four corners take this current one and the whole
  // quad reads the same point.
  glTexCoord2f(0.5f, 0.5f);
  glRectf(-1, -1, 1, 1);
}

TEST_F(LongRunning, Textures) {
  // Room for the largest upload below: a volume of 64 x 64 x 4 texels takes 65536 bytes, and this
  // holds 393216. The same bytes serve every format.
  std::vector<uint8_t> texels(128 * 128 * 4 * 6, 0x80);
  expectNothingKept("textures", [&](int i) {
    GLuint names[6];
    glGenTextures(6, names);
    // The sides run through 4, 8, 16, 32 and 64, so storage of a different size is asked for from
    // frame to frame.
    const int size = 4 << (i % 5);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    // Set before the upload, since it is the change of level 0 that makes the other levels. The
    // texture names[5] below gets its levels by the explicit call instead.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glEnable(GL_TEXTURE_2D);
    DrawQuad();
    // The 1D, 3D and cube textures are uploaded and deleted without being drawn from, because only
    // the 2D target is enabled; their storage has to go without a draw ever having used it.
    glBindTexture(GL_TEXTURE_1D, names[1]);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_3D, names[2]);
    GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA, size, size, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_CUBE_MAP, names[3]);
    for (int face = 0; face < 6; ++face)
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   texels.data());
    glBindTexture(GL_TEXTURE_2D, names[4]);
    // DXT1 packs 4 x 4 texels into 8 bytes, half a byte a texel: a side of 4 gives 8 bytes and a
    // side of 64 gives 2048.
    GL_PROC(CompressedTexImage2D)
    (GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, size, size, 0, size * size / 2, texels.data());
    DrawQuad();
    glBindTexture(GL_TEXTURE_2D, names[5]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D);
    DrawQuad();
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(6, names);
  });
}

TEST_F(LongRunning, PixelBufferUploadsAndReads) {
  std::vector<uint8_t> texels(64 * 64 * 4, 0x40);
  expectNothingKept("pixel buffers", [&](int i) {
    GLuint buffers[2], texture;
    GL_PROC(GenBuffers)(2, buffers);
    glGenTextures(1, &texture);
    const int size = 8 << (i % 4);
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, buffers[0]);
    GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, size * size * 4, texels.data(), GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, texture);
    // With an unpack buffer bound, the null pointer is offset 0 into that buffer, so the texels
    // come from buffers[0].
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Left bound, this buffer would turn the pointer of any later upload into an offset.
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
    glEnable(GL_TEXTURE_2D);
    // The texture has only level 0; the default filter wants mipmaps, and without this the texture
    // would be incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    DrawQuad();
    glDisable(GL_TEXTURE_2D);
    GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, buffers[1]);
    GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, size * size * 4, nullptr, GL_STREAM_READ);
    // Here null is offset 0 into the pack buffer, which was sized for size * size pixels of four
    // bytes just above. Mapping it then has to wait until the pixels have arrived.
    glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    void* read = GL_PROC(MapBuffer)(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    // A failed ASSERT leaves only this lambda; expectNothingKept goes on with the next frame.
    ASSERT_NE(read, nullptr);
    GL_PROC(UnmapBuffer)(GL_PIXEL_PACK_BUFFER);
    GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteTextures(1, &texture);
    GL_PROC(DeleteBuffers)(2, buffers);
  });
}

TEST_F(LongRunning, BufferObjects) {
  std::vector<float> vertices(3 * 8192);
  for (size_t v = 0; v < vertices.size(); v += 9) {
    const float triangle[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
    // 24576 floats are no multiple of 9: the last triangle starts at 24570 and has room for 6, so
    // the inner bound cuts it short.
    for (size_t k = 0; k < 9 && v + k < vertices.size(); ++k) vertices[v + k] = triangle[k];
  }
  expectNothingKept("buffer objects", [&](int i) {
    GLuint buffer;
    GL_PROC(GenBuffers)(1, &buffer);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
    // From 3 vertices when i % 8 is 0 up to 3 * 701 = 2103 when it is 7. The largest upload below,
    // (2 * 2103 + 3) * 12 = 50508 bytes, stays within the 98304 bytes of the source.
    const int count = 3 * (1 + i % 8 * 100);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, count * 12, vertices.data(), GL_STATIC_DRAW);
    GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, 36, vertices.data());
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, count);
    // The draw above may still be reading the buffer when it is mapped for writing, so the driver
    // must wait or keep the old data apart; neither may leave anything behind.
    void* mapped = GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
    ASSERT_NE(mapped, nullptr);
    std::memcpy(mapped, vertices.data(), 36);
    GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // New storage replaces the old while draws from it may be pending, first larger and then down
    // to one triangle of 36 bytes. The vertex pointer names the buffer and an offset, so it stays
    // good across both.
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, (count * 2 + 3) * 12, vertices.data(), GL_DYNAMIC_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, 36, vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableClientState(GL_VERTEX_ARRAY);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
    GL_PROC(DeleteBuffers)(1, &buffer);
  });
}

TEST_F(LongRunning, FramebufferObjects) {
  expectNothingKept("framebuffer objects", [&](int i) {
    GLuint framebuffer, texture, depth;
    const int size = 16 << (i % 3);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL_PROC(GenRenderbuffersEXT)(1, &depth);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, depth);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, size, size);
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
    glViewport(0, 0, size, size);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    DrawQuad();
    glDisable(GL_DEPTH_TEST);
    // Back to the window before the texture is drawn from, as sampling a texture that is also the
    // target is undefined. The viewport belongs to the context, not the framebuffer, and has to be
    // set back separately.
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, 64, 64);
    glEnable(GL_TEXTURE_2D);
    DrawQuad();
    glDisable(GL_TEXTURE_2D);
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
    GL_PROC(DeleteRenderbuffersEXT)(1, &depth);
    glDeleteTextures(1, &texture);
  });
}

// Returns the name without asking whether the compile succeeded; the caller owns the shader and
// deletes it. The null lengths mean that the text ends at its zero.
GLuint Shader(GLenum type, const char* text) {
  const GLuint shader = GL_PROC(CreateShader)(type);
  GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
  GL_PROC(CompileShader)(shader);
  return shader;
}

TEST_F(LongRunning, ShadersAndPrograms) {
  expectNothingKept("GLSL programs", [&](int i) {
    const GLuint vertex = Shader(GL_VERTEX_SHADER, "void main() { gl_Position = gl_Vertex; }");
    const GLuint fragment = Shader(GL_FRAGMENT_SHADER, "uniform vec4 c; void main() { gl_FragColor = c; }");
    const GLuint other = Shader(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(float(1), 0.5, 0.0, 1.0); }");
    // f is declared but has no body anywhere, which is allowed in a shader by itself and fails
    // only at the link.
    const GLuint unresolved = Shader(GL_FRAGMENT_SHADER, "vec4 f(); void main() { gl_FragColor = f(); }");
    const GLuint program = GL_PROC(CreateProgram)();
    GL_PROC(AttachShader)(program, vertex);
    GL_PROC(AttachShader)(program, fragment);
    GL_PROC(LinkProgram)(program);
    GL_PROC(UseProgram)(program);
    // Uniforms are set on the program in use, so this must follow UseProgram.
    GL_PROC(Uniform4f)(GL_PROC(GetUniformLocation)(program, "c"), 0, 1, 0, 1);
    DrawQuad();
    GL_PROC(DetachShader)(program, fragment);
    GL_PROC(AttachShader)(program, other);
    GL_PROC(LinkProgram)(program);
    DrawQuad();
    GL_PROC(DetachShader)(program, other);
    GL_PROC(AttachShader)(program, unresolved);
    GL_PROC(LinkProgram)(program);
    GLint linked = 1;
    GL_PROC(GetProgramiv)(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, 0);
    // A failed link leaves the executable already in use in place until another program is chosen,
    // so this quad is still drawn with the one linked from the second fragment shader.
    DrawQuad();
    GL_PROC(UseProgram)(0);
    // Both orders of deletion are run. In odd frames the program goes first and releases its
    // shaders; in even frames the vertex shader and the unresolved one are still attached when
    // deleted, and live on until the program goes.
    if (i % 2) GL_PROC(DeleteProgram)(program);
    for (const GLuint shader : {vertex, fragment, other, unresolved}) GL_PROC(DeleteShader)(shader);
    if (!(i % 2)) GL_PROC(DeleteProgram)(program);
  });
}

TEST_F(LongRunning, ArbPrograms) {
  const char kVertex[] = "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.color;\nEND";
  const char kFragment[] = "!!ARBfp1.0\nMUL result.color, fragment.color, program.local[0];\nEND";
  expectNothingKept("ARB programs", [&](int) {
    GLuint names[2];
    GL_PROC(GenProgramsARB)(2, names);
    GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, names[0]);
    // The length leaves out the terminating zero, which is no part of the program's text.
    GL_PROC(ProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, sizeof kVertex - 1, kVertex);
    GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, names[1]);
    GL_PROC(ProgramStringARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, sizeof kFragment - 1, kFragment);
    GL_PROC(ProgramLocalParameter4fARB)(GL_FRAGMENT_PROGRAM_ARB, 0, 1, 1, 1, 1);
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    DrawQuad();
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    GL_PROC(DeleteProgramsARB)(2, names);
  });
}

TEST_F(LongRunning, DisplayLists) {
  std::vector<uint8_t> texels(16 * 16 * 4, 0xC0);
  const float vertices[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  expectNothingKept("display lists", [&](int) {
    const GLuint lists = glGenLists(2);
    GLuint texture;
    glGenTextures(1, &texture);
    glNewList(lists, GL_COMPILE);
    // Only recorded, not run: the texture is first bound and filled when the list is called. The
    // list takes its own copy of the texels.
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Pointers and client state are not put into lists but take effect at once. glDrawArrays reads
    // the array while compiling, so the list keeps the vertices themselves.
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_QUADS, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    DrawQuad();
    glEndList();
    // The outer list runs while it is compiled and once more below, and calls the inner list twice
    // each time, so the texture is uploaded four times a frame.
    glNewList(lists + 1, GL_COMPILE_AND_EXECUTE);
    glCallList(lists);
    glEnable(GL_TEXTURE_2D);
    glCallList(lists);
    glDisable(GL_TEXTURE_2D);
    glEndList();
    glCallList(lists + 1);
    glDeleteLists(lists, 2);
    glDeleteTextures(1, &texture);
  });
}

TEST_F(LongRunning, Queries) {
  expectNothingKept("queries", [&](int) {
    GLuint queries[4];
    GL_PROC(GenQueries)(4, queries);
    for (const GLuint query : queries) {
      GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, query);
      DrawQuad();
      GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    }
    GLuint samples = 0;
    // Only the last result is asked for; the other three queries are deleted without anyone having
    // read them. The quad covers the window's 64 x 64 pixels once, which gives 4096 samples.
    GL_PROC(GetQueryObjectuiv)(queries[3], GL_QUERY_RESULT, &samples);
    EXPECT_EQ(samples, 64u * 64);
    GL_PROC(DeleteQueries)(4, queries);
  });
}

TEST_F(LongRunning, Pbuffers) {
  expectNothingKept("pbuffers", [&](int i) {
    const int zero = 0;
    const HPBUFFERARB pbuffer =
        Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, pixelFormat, 32 + i % 3 * 16, 32, &zero);
    ASSERT_NE(pbuffer, nullptr);
    const HDC pdc = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer);
    const HGLRC pcontext = wglCreateContext(pdc);
    ASSERT_TRUE(wglMakeCurrent(pdc, pcontext));
    glClear(GL_COLOR_BUFFER_BIT);
    DrawQuad();
    glFinish();
    // The window's context must be current again before the pbuffer's context, device context and
    // the pbuffer itself are given up in that order, and before expectNothingKept presents.
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    wglDeleteContext(pcontext);
    Proc<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB")(pbuffer, pdc);
    Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer);
  });
}

TEST_F(LongRunning, ContextsOnOtherThreads) {
  expectNothingKept("contexts", [&](int i) {
    const HGLRC other = wglCreateContext(dc);
    ASSERT_NE(other, nullptr);
    if (i % 2) {
      // Sharing is set up in odd frames only, before the new context has been current or has
      // objects of its own.
      ASSERT_TRUE(wglShareLists(context, other));
    }
    std::thread([&] {
      ASSERT_TRUE(wglMakeCurrent(dc, other));
      glClear(GL_COLOR_BUFFER_BIT);
      DrawQuad();
      glFinish();
      // A context that is current on another thread cannot be deleted, so this thread lets go of
      // it before it ends. The join then makes the captures by reference good and keeps the thread
      // out of the count.
      wglMakeCurrent(nullptr, nullptr);
    }).join();
    ASSERT_TRUE(wglDeleteContext(other));
  });
}

TEST_F(LongRunning, Windows) {
  expectNothingKept("windows", [&](int i) {
    const HWND other = vekCreateWindow("test", 10, 10, 48, 48);
    ASSERT_NE(other, nullptr);
    const HDC otherDc = GetDC(other);
    // The second window takes the fixture's pixel format so that the same context can be made
    // current on it.
    ASSERT_TRUE(SetPixelFormat(otherDc, pixelFormat, nullptr));
    ASSERT_TRUE(wglMakeCurrent(otherDc, context));
    DrawQuad();
    SwapBuffers(otherDc);
    vekMoveWindow(other, 10, 10, 32 + i % 4 * 8, 40);
    DrawQuad();
    SwapBuffers(otherDc);
    // Odd frames destroy the window while the context is still current on it and draw once more;
    // even frames move the context away and release the device context first. Both end on the
    // fixture's window, which is presented next.
    if (i % 2) {
      vekDestroyWindow(other);
      DrawQuad();
      ASSERT_TRUE(wglMakeCurrent(dc, context));
    } else {
      ASSERT_TRUE(wglMakeCurrent(dc, context));
      ReleaseDC(other, otherDc);
      vekDestroyWindow(other);
    }
  });
}

// Buffers drawn from and then deleted are given back by the glFinish that waits for those draws, not by whatever
// the application asks of memory next: an application that watches its memory sees it free.
TEST_F(LongRunning, DeletedBuffersAreGivenBackByAFinish) {
  constexpr int kBuffers = 16, kBytes = 1 << 20;
  // The context's staging buffers, which it may take at any upload.
  constexpr uint64_t kStaging = 128 << 10;
  // All vertices are zero, so the triangles have no area: the draws use the buffers but colour no
  // pixel.
  const std::vector<float> corners(kBytes / sizeof(float), 0.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
  const auto drawFromNewBuffers = [&](int count) {
    std::vector<GLuint> names(count);
    GL_PROC(GenBuffers)(count, names.data());
    for (const GLuint name : names) {
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, name);
      GL_PROC(BufferData)(GL_ARRAY_BUFFER, kBytes, corners.data(), GL_STATIC_DRAW);
      glVertexPointer(2, GL_FLOAT, 0, nullptr);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
    GL_PROC(DeleteBuffers)(count, names.data());
    return Holdings::Now();
  };
  // What a first draw from a buffer makes, as its vertex fetch, stays.
  const Holdings before = drawFromNewBuffers(1);
  // Sixteen buffers of 1 MiB against a baseline of one. The allowance is 131072 bytes, an eighth
  // of one buffer, so even a single buffer kept breaks the bound. Video and system memory are
  // added up, wherever the buffers were placed.
  const Holdings after = drawFromNewBuffers(kBuffers);
  EXPECT_LE(after.videoBytes + after.systemBytes, before.videoBytes + before.systemBytes + kStaging)
      << "before: " << before << "\nafter:  " << after;
  EXPECT_LE(after.liveAllocations, before.liveAllocations) << "before: " << before << "\nafter:  " << after;
  glDisableClientState(GL_VERTEX_ARRAY);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// A name given back and at once given again names a new object, which knows nothing of the old one's data.
TEST_F(LongRunning, AReusedNameSeesNoneOfTheDeletedObject) {
  const uint8_t red[16 * 16 * 4] = {255, 0, 0, 255};
  // makeAndDelete returns a name that is already deleted, and expectNew takes it up again, checks
  // that it is empty and deletes what it made. Binding an unused name creates its object, so most
  // kinds need no new glGen call.
  struct Kind {
    const char* name;
    std::function<GLuint()> makeAndDelete;
    std::function<void(GLuint)> expectNew;
  };
  const Kind kKinds[] = {
      {"texture",
       [&] {
         GLuint texture;
         glGenTextures(1, &texture);
         glBindTexture(GL_TEXTURE_2D, texture);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
         // Deleting a bound texture puts the binding back to 0, so the bind in expectNew really
         // makes a new object.
         glDeleteTextures(1, &texture);
         return texture;
       },
       [&](GLuint texture) {
         glBindTexture(GL_TEXTURE_2D, texture);
         // Starts at -1, so that a query that writes nothing cannot pass for the expected 0. The
         // other queries of this test do the same.
         GLint width = -1;
         glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
         EXPECT_EQ(width, 0);
         // An incomplete texture leaves its unit off: the quad shows its own colour.
         glEnable(GL_TEXTURE_2D);
         glColor3f(0, 1, 0);
         DrawQuad();
         glDisable(GL_TEXTURE_2D);
         // The current colour outlasts this kind and is set back to white for those that follow.
         glColor3f(1, 1, 1);
         PresentBeforeTheFirstRead();
         EXPECT_PIXEL(8, 8, kGreen);
         glDeleteTextures(1, &texture);
       }},
      {"buffer",
       [&] {
         GLuint buffer;
         GL_PROC(GenBuffers)(1, &buffer);
         GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
         GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof red, red, GL_STATIC_DRAW);
         GL_PROC(DeleteBuffers)(1, &buffer);
         return buffer;
       },
       [&](GLuint buffer) {
         GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
         GLint size = -1;
         GL_PROC(GetBufferParameteriv)(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
         EXPECT_EQ(size, 0);
         GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
         GL_PROC(DeleteBuffers)(1, &buffer);
       }},
      {"renderbuffer and framebuffer",
       [&] {
         GLuint names[2];
         GL_PROC(GenRenderbuffersEXT)(1, &names[0]);
         GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, names[0]);
         GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 16, 16);
         GL_PROC(GenFramebuffersEXT)(1, &names[1]);
         GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, names[1]);
         GL_PROC(FramebufferRenderbufferEXT)
         (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, names[0]);
         glClear(GL_COLOR_BUFFER_BIT);
         // The framebuffer is deleted while bound, which returns drawing to the window; only the
         // renderbuffer's name is handed on.
         GL_PROC(DeleteFramebuffersEXT)(1, &names[1]);
         GL_PROC(DeleteRenderbuffersEXT)(1, &names[0]);
         return names[0];
       },
       [&](GLuint renderbuffer) {
         GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
         GLint width = -1;
         GL_PROC(GetRenderbufferParameterivEXT)(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
         EXPECT_EQ(width, 0);
         GLuint framebuffer;
         // This name comes from GL and may or may not be the deleted one; either way the
         // framebuffer must have no attachment and so be incomplete.
         GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
         GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
         GLint type = -1;
         GL_PROC(GetFramebufferAttachmentParameterivEXT)
         (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, &type);
         EXPECT_EQ(type, GL_NONE);
         EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT),
                   static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT));
         GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
         GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
         GL_PROC(DeleteRenderbuffersEXT)(1, &renderbuffer);
       }},
      {"display list",
       [&] {
         const GLuint list = glGenLists(1);
         glNewList(list, GL_COMPILE);
         glColor3f(1, 0, 0);
         DrawQuad();
         glEndList();
         glDeleteLists(list, 1);
         return list;
       },
       [&](GLuint list) {
         // Lists are not created by use: the name stays free, and calling it does nothing, so the
         // blue of the clear must remain where the old list would have drawn red.
         EXPECT_FALSE(glIsList(list));
         ClearTo(kBlue);
         glCallList(list);
         PresentBeforeTheFirstRead();
         EXPECT_PIXEL(8, 8, kBlue);
         glColor3f(1, 1, 1);
         glDeleteLists(list, 1);
       }},
      {"ARB program",
       [&] {
         const char kText[] = "!!ARBfp1.0\nMOV result.color, {1, 0, 0, 1}.x;\nEND";
         GLuint program;
         GL_PROC(GenProgramsARB)(1, &program);
         GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, program);
         GL_PROC(ProgramStringARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, sizeof kText - 1, kText);
         GL_PROC(DeleteProgramsARB)(1, &program);
         return program;
       },
       [&](GLuint program) {
         GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, program);
         GLint length = -1;
         GL_PROC(GetProgramivARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, &length);
         EXPECT_EQ(length, 0);
         GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 0);
         GL_PROC(DeleteProgramsARB)(1, &program);
       }},
      {"GLSL program",
       [&] {
         const GLuint program = GL_PROC(CreateProgram)();
         const GLuint shader = Shader(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }");
         GL_PROC(AttachShader)(program, shader);
         GL_PROC(LinkProgram)(program);
         // The shader is still attached, so it is only marked here and goes with the program on
         // the next line.
         GL_PROC(DeleteShader)(shader);
         GL_PROC(DeleteProgram)(program);
         return program;
       },
       [&](GLuint) {
         // Program names cannot be chosen by the caller, so the old name is ignored and
         // CreateProgram picks one, perhaps the same.
         const GLuint program = GL_PROC(CreateProgram)();
         GLint attached = -1, linked = -1;
         GL_PROC(GetProgramiv)(program, GL_ATTACHED_SHADERS, &attached);
         GL_PROC(GetProgramiv)(program, GL_LINK_STATUS, &linked);
         EXPECT_EQ(attached, 0);
         EXPECT_EQ(linked, 0);
         GL_PROC(DeleteProgram)(program);
       }},
  };
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    kind.expectNew(kind.makeAndDelete());
    // Reading the error also clears it, so each kind answers for its own, under the name in the
    // trace.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

}  // namespace
}  // namespace vek::test
