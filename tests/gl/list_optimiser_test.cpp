// Display lists whose primitives and array draws the driver turns into draws of its own, against the same commands
// called directly.

#include <cmath>
#include <thread>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using ListOptimiser = GlTest;

/// A board that joins draws, into strips and lists of other modes, and on which lists keep their draws' commands.
class OnAWorkstationBoard : public ManualGlTest {
 protected:
  void SetUp() override {
    // The settings go in before open(), so that the context this fixture's tests draw with is
    // created under them.
    options.privateSettings = WorkstationBoardSettings();
    open();
  }
};

// Observe makes this the current colour before each draw. It differs from GL's initial white, so a
// primitive that sets no colour of its own shows whether it was drawn in the colour of the call or
// in one left from elsewhere.
constexpr Color kCallColor = {0.2f, 0.4f, 0.6f, 1};

struct Outcome {
  Picture picture;
  Color color;
  std::array<GLfloat, 3> normal;
  GLenum error;

  // Compares member by member and without tolerance: the floats of the colour and the normal have
  // to match exactly, as does the error.
  bool operator==(const Outcome&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << o.picture << ", colour " << o.color[0] << " " << o.color[1] << " " << o.color[2] << ", error "
               << o.error;
  }
};

/// From the same state each time: what `draw` leaves in the window and the current values.
Outcome Observe(const std::function<void()>& draw) {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  ClearTo(kBlack);
  // The attribute stack does not hold the contents of matrices. Without this reset, a translation
  // made by the previous draw, such as the one in "state between primitives", would shift the next
  // picture.
  glLoadIdentity();
  glColor4fv(kCallColor.data());
  glNormal3f(0, 0, 1);
  draw();
  Outcome outcome{ReadPicture(64, 64)};
  // The current values are read before glPopAttrib, which would bring back those from before
  // glPushAttrib.
  glGetFloatv(GL_CURRENT_COLOR, outcome.color.data());
  glGetFloatv(GL_CURRENT_NORMAL, outcome.normal.data());
  // Reading the error also clears it, so an error that one draw raises is not counted against the
  // next.
  outcome.error = glGetError();
  glPopAttrib();
  return outcome;
}

// With GL_COMPILE the commands are recorded and not run, except for those that GL runs at once
// even then, such as the client array commands. The returned list is the caller's to delete.
GLuint Compile(const std::function<void()>& commands, GLenum mode = GL_COMPILE) {
  const GLuint list = glGenLists(1);
  glNewList(list, mode);
  commands();
  glEndList();
  return list;
}

/// A small star of the mode around a centre, with a colour of its own at each vertex.
void Star(GLenum mode, float x, float y, int count = 6) {
  glBegin(mode);
  for (int i = 0; i < count; ++i) {
    // The vertices divide a full turn evenly and the odd ones lie at half the radius. With six of
    // them, vertex 1 is at 60 degrees and 0.1 from the centre, at about (0.05, 0.087).
    const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
    // The colour comes before its vertex, so no vertex of a star depends on the caller's colour,
    // and the last one stays current after glEnd. From i = 7 on green is below zero (1 - 1.05 =
    // -0.05), which GL clamps for drawing.
    glColor3f(0.2f + 0.1f * static_cast<float>(i), 1 - 0.15f * static_cast<float>(i), 0.5f);
    glVertex2f(x + 0.2f * std::cos(angle) * (i % 2 ? 0.5f : 1), y + 0.2f * std::sin(angle) * (i % 2 ? 0.5f : 1));
  }
  glEnd();
}

void AllModes() {
  // The modes run from 0 to 9 and fill two rows of five. GL_TRIANGLES, 4, is centred at (0.73,
  // 0.5) and GL_TRIANGLE_STRIP, 5, starts the second row at (-0.75, -0.1). A star of six spans 0.3
  // in x, less than the step of 0.37, so neighbours do not overlap.
  for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode)
    Star(mode, -0.75f + 0.37f * static_cast<float>(mode % 5), mode < 5 ? 0.5f : -0.1f);
}

void ArrayDraws() {
  // GL keeps only the pointers and reads the arrays at the draw, so they need static storage.
  // There are ten corners: the first six make two triangles and the last four the fan that kFan
  // indexes.
  static constexpr float kCorners[] = {-0.9f, -0.9f, -0.1f, -0.8f, -0.5f, -0.4f, 0.1f,  -0.9f,  0.9f, -0.7f,
                                       0.5f,  -0.3f, -0.8f, -0.5f, -0.1f, -0.6f, -0.4f, -0.95f, 0.6f, -0.6f};
  static constexpr GLubyte kColors[] = {255, 0, 0,   0,  255, 0,  0,   0,   255, 255, 255, 0,   0,  255, 255,
                                        255, 0, 255, 90, 90,  90, 200, 100, 0,   0,   100, 200, 50, 50,  50};
  static constexpr GLushort kFan[] = {6, 7, 8, 9};
  glVertexPointer(2, GL_FLOAT, 0, kCorners);
  glColorPointer(3, GL_UNSIGNED_BYTE, 0, kColors);
  // Client state commands are not compiled into a list but run at once. While a list is compiled,
  // the arrays are therefore enabled for the two draws, whose vertices GL copies into the list; a
  // later call needs no arrays.
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, kFan);
  // glPushAttrib in Observe does not cover client state, so the arrays have to be disabled here,
  // or they would stay enabled for whatever runs next.
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

/// Lists of many kinds, each of which the optimiser may take apart.
const struct {
  const char* name;
  // A plain function pointer, so a body can capture nothing. It has to issue the same commands
  // each time, since it runs once directly and once while its list is compiled.
  void (*commands)();
} kBodies[] = {
    {"every mode", AllModes},
    {"every mode in the current colour",
     [] {
       for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode) {
         glBegin(mode);
         // The four vertices go left, right, left, right in two rows, the order of a strip. Mode 9
         // covers x from 0.74 to 0.87. None sets a colour, so the list has to take the colour
         // current at its call.
         for (int i = 0; i < 4; ++i) glVertex2f(-0.97f + 0.19f * mode + 0.13f * (i & 1), 0.4f + 0.45f * (i >> 1));
         glEnd();
       }
     }},
    {"strips joined and separate",
     [] {
       // The strips have 5, 6, 7, 8 and 9 vertices, so odd and even counts alternate. That matters
       // if strips are joined by repeated vertices: the winding of a strip's triangles depends on
       // whether it starts at an even or an odd place.
       for (int i = 0; i < 5; ++i) Star(GL_TRIANGLE_STRIP, -0.8f + 0.4f * i, 0.1f * i - 0.2f, 5 + i);
       // A loop also draws a line from its last vertex back to its first, which has to survive
       // when loops of 4, 5 and 6 vertices are drawn in another mode.
       for (int i = 0; i < 3; ++i) Star(GL_LINE_LOOP, -0.6f + 0.5f * i, -0.7f, 4 + i);
     }},
    {"state between primitives",
     [] {
       Star(GL_TRIANGLES, -0.5f, 0.5f);
       // The quad has to be magenta, and not the last colour of the star before it.
       glColor3f(1, 0, 1);
       glBegin(GL_QUADS);
       for (const auto& [x, y] : {std::pair(0.1f, 0.1f), {0.6f, 0.1f}, {0.6f, 0.6f}, {0.1f, 0.6f}}) glVertex2f(x, y);
       glEnd();
       // The translation applies only to what follows: the fan given at (0, 0) appears around
       // (-0.3, -0.6), while the triangles and the quad stay in place. The fan sets no normal, so
       // (1, 0, 0) is current at the end.
       glTranslatef(-0.3f, -0.6f, 0);
       glNormal3f(1, 0, 0);
       Star(GL_TRIANGLE_FAN, 0, 0);
     }},
    {"materials before the first vertex and lighting",
     [] {
       glEnable(GL_LIGHTING);
       glEnable(GL_LIGHT0);
       const Color kEmission = {0.1f, 0.6f, 0.2f, 1};
       glBegin(GL_TRIANGLES);
       // Material commands are among the few that GL allows between glBegin and glEnd. Coming
       // before the first vertex, this one holds for the whole triangle.
       glMaterialfv(GL_FRONT, GL_EMISSION, kEmission.data());
       glNormal3f(0, 0, 1);
       for (const auto& [x, y] : {std::pair(-0.9f, -0.9f), {0.9f, -0.9f}, {0, 0.9f}}) glVertex2f(x, y);
       glEnd();
       glDisable(GL_LIGHTING);
     }},
    {"array draws", ArrayDraws},
    {"primitives too small to draw",
     [] {
       // Two vertices make no triangle, three no quad and one no line, so these three draw
       // nothing, though their colours still become current. The last star does draw and leaves
       // its third colour, (0.4, 0.7, 0.5).
       Star(GL_TRIANGLES, 0, 0, 2);
       Star(GL_QUADS, 0.3f, 0.3f, 3);
       Star(GL_LINES, 0.5f, -0.5f, 1);
       Star(GL_TRIANGLES, -0.5f, -0.5f, 3);
     }},
    {"a primitive too small to draw after one that leaves another value",
     [] {
       glBegin(GL_TRIANGLES);
       // The stars that follow draw nothing and set no normal, so (0, 1, 0) has to be current at
       // the end, together with the colour of the last star's second vertex, (0.3, 0.85, 0.5). A
       // list that drops the small primitives must still leave both.
       glNormal3f(0, 1, 0);
       for (const auto& [x, y] : {std::pair(-0.9f, -0.9f), {0.9f, -0.9f}, {0, 0.9f}}) glVertex2f(x, y);
       glEnd();
       Star(GL_LINES, 0.5f, -0.5f, 1);
       Star(GL_TRIANGLE_FAN, 0.5f, 0.5f, 2);
     }},
    {"more vertices than 16-bit indices reach",
     [] {
       glBegin(GL_POINTS);
       // The points fill a grid of 250 columns and 280 rows. An index cut to 16 bits would take
       // vertex 65536 for vertex 0; besides the place, the colour would differ, as 65536 leaves 2
       // when divided by 7 and 1 when divided by 3.
       for (int i = 0; i < 70000; ++i) {
         glColor3f(static_cast<float>(i % 7) / 6, 1, static_cast<float>(i % 3) / 2);
         glVertex2f(static_cast<float>(i % 250) / 125 - 1, static_cast<float>(i / 250) / 140 - 1);
       }
       glEnd();
     }},
};

void ExpectListsDrawWhatTheirCommandsDraw() {
  for (const auto& body : kBodies) {
    // The direct run is the reference for the three calls below, so it has to come from the same
    // starting state, which Observe sets up.
    const Outcome direct = Observe(body.commands);
    const GLuint list = Compile(body.commands);
    EXPECT_EQ(Observe([&] { glCallList(list); }), direct) << body.name;
    // Twice, now from what the first call put into GPU memory.
    EXPECT_EQ(Observe([&] { glCallList(list); }), direct) << body.name;
    // The outer list holds only the call, and the inner list is looked up when the outer one runs.
    const GLuint outer = Compile([&] { glCallList(list); });
    EXPECT_EQ(Observe([&] { glCallList(outer); }), direct) << body.name << ", called from another list";
  }
}

TEST_F(ListOptimiser, ListsDrawWhatTheirCommandsDraw) { ExpectListsDrawWhatTheirCommandsDraw(); }

void ExpectJoinedPrimitivesDrawnApartWhereTheStateForbidsJoining() {
  // A stipple starts anew with each line strip, and unfilled polygons would show the joins.
  const struct {
    const char* name;
    void (*state)();
  } kStates[] = {
      {"line stipple", [] { glEnable(GL_LINE_STIPPLE), glLineStipple(2, 0x5F0F); }},
      {"polygons as lines", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }},
  };
  // The list is compiled before either state is set, and one list serves both. Whether its
  // primitives may be joined can therefore be settled only at the call.
  const GLuint list = Compile([] {
    for (const GLenum mode : {GL_LINE_STRIP, GL_LINE_LOOP, GL_LINES, GL_LINE_STRIP, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                              GL_QUADS, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP})
      Star(mode, -0.8f + 0.17f * static_cast<float>(mode), mode < GL_TRIANGLES ? 0.5f : -0.4f, 8);
  });
  for (const auto& state : kStates) {
    // The state is set outside Observe, so that the direct run and the call both start with it.
    // The pop at the end of the loop keeps the stipple out of the polygon mode case.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    state.state();
    const Outcome direct = Observe([&] {
      for (const GLenum mode : {GL_LINE_STRIP, GL_LINE_LOOP, GL_LINES, GL_LINE_STRIP, GL_TRIANGLE_STRIP,
                                GL_TRIANGLE_FAN, GL_QUADS, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP})
        Star(mode, -0.8f + 0.17f * static_cast<float>(mode), mode < GL_TRIANGLES ? 0.5f : -0.4f, 8);
    });
    EXPECT_EQ(Observe([&] { glCallList(list); }), direct) << state.name;
    glPopAttrib();
  }
}

TEST_F(ListOptimiser, PrimitivesAreDrawnApartWhereTheStateForbidsJoiningThem) {
  ExpectJoinedPrimitivesDrawnApartWhereTheStateForbidsJoining();
}

TEST_F(OnAWorkstationBoard, ListsDrawWhatTheirCommandsDraw) { ExpectListsDrawWhatTheirCommandsDraw(); }

/// Every mode with a colour and a normal at each vertex. Lit, the program reads the normals where it read the colours.
void AllModesShaded() {
  for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode) {
    glBegin(mode);
    for (int i = 0; i < 6; ++i) {
      // The angle grows by a sixth of a turn, and the normal's x and y point from the centre to
      // the vertex: vertex 1 has about (0.5, 0.87) for both directions. Lit faces thus differ from
      // vertex to vertex.
      const float angle = 1.0471976f * static_cast<float>(i);
      glColor3f(0.2f + 0.1f * static_cast<float>(i), 1 - 0.15f * static_cast<float>(i), 0.5f);
      glNormal3f(std::cos(angle), std::sin(angle), 1);
      glVertex2f(-0.75f + 0.37f * static_cast<float>(mode % 5) + 0.2f * std::cos(angle),
                 (mode < 5 ? 0.5f : -0.1f) + 0.2f * std::sin(angle));
    }
    glEnd();
  }
}

TEST_F(OnAWorkstationBoard, KeptCommandsOfADrawFollowTheStateOfEachCall) {
  // The order matters, since each list is called under these states in turn. The last entry
  // repeats the first, to show that nothing of the blending, scissor or lighting in between stays
  // in the commands kept for the list.
  const struct {
    const char* name;
    void (*state)();
  } kStates[] = {
      {"as it is", [] {}},
      {"moved and blended", [] { glTranslatef(0.1f, -0.2f, 0), glEnable(GL_BLEND), glBlendFunc(GL_ONE, GL_ONE); }},
      {"in another colour with a scissor",
       [] { glColor3f(0, 0, 1), glEnable(GL_SCISSOR_TEST), glScissor(10, 5, 40, 30); }},
      {"lit", [] { glEnable(GL_LIGHTING), glEnable(GL_LIGHT0); }},
      {"as it was", [] {}},
  };
  for (void (*body)() : {AllModes, AllModesShaded}) {
    const GLuint list = Compile(body);
    for (const auto& state : kStates) {
      // The state is set inside the observed draw, after Observe has loaded the identity and set
      // the colour. Set earlier, the translation and the blue would be overwritten.
      const Outcome direct = Observe([&] { state.state(), body(); });
      EXPECT_EQ(Observe([&] { state.state(), glCallList(list); }), direct) << state.name;
    }
  }
}

TEST_F(OnAWorkstationBoard, JoinedPrimitivesAreDrawnApartWhereTheStateForbidsJoiningThem) {
  ExpectJoinedPrimitivesDrawnApartWhereTheStateForbidsJoining();
}

TEST_F(ListOptimiser, ListsThatCannotBeOptimisedRunAsTheyWere) {
  const struct {
    const char* name;
    void (*commands)();
    // The error that the direct run has to give. Checking it as well as comparing the two runs
    // shows that the case does provoke what its name says.
    GLenum error;
  } kCases[] = {
      {"glBegin inside glBegin",
       [] {
         // The inner glBegin fails and is ignored, so all three vertices belong to the triangle.
         glBegin(GL_TRIANGLES), glVertex2f(-1, -1), glBegin(GL_POINTS), glVertex2f(1, -1), glVertex2f(0, 1), glEnd();
       },
       GL_INVALID_OPERATION},
      {"glEnd alone", [] { Star(GL_TRIANGLES, 0, 0), glEnd(); }, GL_INVALID_OPERATION},
      {"a colour after the first vertex",
       [] {
         // The first vertex takes the colour current at the call, which is unknown while
         // compiling; the other two are red.
         glBegin(GL_TRIANGLES), glVertex2f(-1, -1), glColor3f(1, 0, 0), glVertex2f(1, -1), glVertex2f(0, 1), glEnd();
       },
       GL_NO_ERROR},
      {"a material after the first vertex",
       [] {
         glEnable(GL_LIGHTING);
         glBegin(GL_TRIANGLES), glVertex2f(-1, -1), glMaterialfv(GL_FRONT, GL_EMISSION, kRed.data());
         glVertex2f(1, -1), glVertex2f(0, 1), glEnd();
         glDisable(GL_LIGHTING);
       },
       GL_NO_ERROR},
      {"a state command inside a primitive",
       [] {
         // The translation fails inside the primitive and has no effect, so the triangle stays
         // where its vertices put it.
         glBegin(GL_TRIANGLES), glVertex2f(-1, -1), glTranslatef(0.5f, 0, 0), glVertex2f(1, -1), glVertex2f(0, 1),
             glEnd();
       },
       GL_INVALID_OPERATION},
  };
  for (const auto& c : kCases) {
    const Outcome direct = Observe(c.commands);
    EXPECT_EQ(direct.error, c.error) << c.name;
    const GLuint list = Compile(c.commands);
    // GL raises the errors of compiled commands when the list runs, so compiling even a faulty
    // sequence has to stay silent.
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << c.name;
    EXPECT_EQ(Observe([&] { glCallList(list); }), direct) << c.name;
  }

  // A list called inside a primitive, and a list that leaves its primitive open for the commands after it.
  const GLuint magenta = Compile([] { glColor3f(1, 0, 1); });
  // glCallList is allowed inside a primitive. The called list sets only a colour: the first vertex
  // keeps the call's colour and the other two are magenta. This lambda captures the list's name,
  // so it cannot stand in the table of function pointers above.
  const auto callsInside = [&] {
    glBegin(GL_TRIANGLES), glVertex2f(-1, -1), glCallList(magenta), glVertex2f(1, -1), glVertex2f(0, 1), glEnd();
  };
  const GLuint callingList = Compile(callsInside);
  EXPECT_EQ(Observe([&] { glCallList(callingList); }), Observe(callsInside));
  // Two vertices and no glEnd: the third vertex and the glEnd come from the code after the call,
  // and the triangle appears only if the primitive stays open across the end of the list.
  const auto opens = [] { glBegin(GL_TRIANGLES), glVertex2f(-1, -1), glVertex2f(1, -1); };
  const GLuint openList = Compile(opens);
  EXPECT_EQ(Observe([&] { glCallList(openList), glVertex2f(0, 1), glEnd(); }),
            Observe([&] { opens(), glVertex2f(0, 1), glEnd(); }));
}

// GL runs a list's commands inside the application's primitive as they come: the list's first glBegin fails, its
// vertices go on with the open primitive, its glEnd closes that, and its later primitives draw as they would alone.
TEST_F(ListOptimiser, AListOfWholePrimitivesCalledInsideAPrimitiveRunsItsCommandsInTurn) {
  static constexpr GLfloat kCorner[] = {-1, 1};
  const struct {
    const char* name;
    void (*body)();
  } kBodies[] = {
      {"every mode", AllModes},
      {"one large draw",
       [] {
         glBegin(GL_TRIANGLES);
         for (int i = 0; i < 120; ++i) {
           // 120 vertices make 40 triangles, with x running from -0.9 to 0.885. The colour periods
           // of 5 and 7 do not fit the three vertices of a triangle, so a vertex taken from the
           // wrong place is likely to show.
           glColor3f(static_cast<float>(i % 5) / 4, 1, static_cast<float>(i % 7) / 6);
           glVertex3f(-0.9f + 0.015f * static_cast<float>(i), i % 3 == 1 ? 0.9f : -0.9f, 0);
         }
         glEnd();
       }},
  };
  const struct {
    GLenum mode;
    // Whether the open primitive takes its first vertex from the enabled array, at (-1, 1), before
    // the one given directly.
    bool elementFirst;
  } kOpen[] = {{GL_TRIANGLES, false}, {GL_LINE_STRIP, false}, {GL_TRIANGLE_FAN, true}};
  glVertexPointer(2, GL_FLOAT, 0, kCorner);
  for (const auto& body : kBodies) {
    const GLuint list = Compile(body.body);
    for (const auto& open : kOpen) {
      const auto around = [&](const std::function<void()>& inside) {
        return Observe([&] {
          // Client state cannot be changed reliably inside a primitive, so the array is enabled
          // before glBegin and disabled after glEnd. Observe would not restore it.
          glEnableClientState(GL_VERTEX_ARRAY);
          glBegin(open.mode);
          if (open.elementFirst) glArrayElement(0);
          glVertex2f(-1, -1);
          inside();
          glVertex2f(1, -1);
          // The body's first glEnd has already closed the primitive opened above, so this one
          // finds none open and fails too. GL reports the same error for it as for the body's
          // first glBegin.
          glEnd();
          glDisableClientState(GL_VERTEX_ARRAY);
        });
      };
      const Outcome direct = around(body.body);
      EXPECT_EQ(direct.error, GLenum{GL_INVALID_OPERATION});
      // The second round repeats the call after the first may have prepared the list for drawing.
      for (int round = 0; round < 2; ++round)
        EXPECT_EQ(around([&] { glCallList(list); }), direct) << body.name << " in mode " << open.mode;
    }
  }
}

TEST_F(ListOptimiser, CompilingLeavesStateErrorsAndTheWindowAlone) {
  ClearTo(kBlue);
  glColor4fv(kCallColor.data());
  // Full stacks: the optimiser must not count on either.
  GLint depth = 0, clientDepth = 0;
  glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &depth);
  glGetIntegerv(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, &clientDepth);
  // One push more than fits: with a depth of 16, the seventeenth push saves nothing and raises
  // GL_STACK_OVERFLOW. The client stack below is filled exactly and raises nothing.
  for (int i = 0; i <= depth; ++i) glPushAttrib(GL_CURRENT_BIT);
  for (int i = 0; i < clientDepth; ++i) glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  EXPECT_EQ(glGetError(), GLenum{GL_STACK_OVERFLOW});
  // Zero is no depth function, so this leaves GL_INVALID_ENUM pending on purpose. After compiling
  // it has to be there still, with no other error behind it.
  glDepthFunc(0);
  const GLuint list = Compile([] {
    AllModes();
    ArrayDraws();
    glNormal3f(0, 1, 0);
  });
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  Color color;
  glGetFloatv(GL_CURRENT_COLOR, color.data());
  EXPECT_EQ(color, kCallColor);
  EXPECT_TRUE(IsFilled(readBuffer(), kBlue));
  GLint stack = 0;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &stack);
  // The stack is as full as before, so compiling has neither popped an entry nor left one.
  EXPECT_EQ(stack, depth);
  // Only `depth` pops, as the push that overflowed saved nothing; one more would raise an
  // underflow.
  for (int i = 0; i < depth; ++i) glPopAttrib();
  for (int i = 0; i < clientDepth; ++i) glPopClientAttrib();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  // The list was compiled with full stacks and a pending error, yet it has to draw.
  glCallList(list);
  EXPECT_FALSE(IsFilled(readBuffer(), kBlue));
}

TEST_F(ListOptimiser, ListsRedefinedOrDeletedAfterTheirFirstCallDrawTheirNewContents) {
  const GLuint list = Compile([] { Star(GL_POLYGON, -0.5f, 0); });
  // This list refers to the other by name, so after its first call it has to follow each change of
  // that list.
  const GLuint callsIt = Compile([&] { glCallList(list), Star(GL_TRIANGLES, 0.5f, 0.5f); });
  glCallList(callsIt);
  glNewList(list, GL_COMPILE);
  Star(GL_TRIANGLE_FAN, 0.5f, -0.5f);
  glEndList();
  const Outcome redefined = Observe([] { Star(GL_TRIANGLE_FAN, 0.5f, -0.5f), Star(GL_TRIANGLES, 0.5f, 0.5f); });
  EXPECT_EQ(Observe([&] { glCallList(callsIt); }), redefined);
  glDeleteLists(list, 1);
  // GL ignores a call of a list that does not exist, so only the triangles of the calling list
  // remain.
  EXPECT_EQ(Observe([&] { glCallList(callsIt); }), Observe([] { Star(GL_TRIANGLES, 0.5f, 0.5f); }));

  // glCallLists of lists that are one draw each, of which one is gone.
  const GLuint names = glGenLists(3);
  for (GLuint i = 0; i < 3; ++i) {
    glNewList(names + i, GL_COMPILE);
    Star(GL_TRIANGLE_STRIP, -0.6f + 0.6f * static_cast<float>(i), 0, 7);
    glEndList();
  }
  glDeleteLists(names + 1, 1);
  // Each offset is added to the list base. The four calls name the first list, the deleted one,
  // the third and the first again, so strips appear at x = -0.6, 0.6 and -0.6.
  const GLubyte offsets[] = {0, 1, 2, 0};
  glListBase(names);
  EXPECT_EQ(Observe([&] { glCallLists(4, GL_UNSIGNED_BYTE, offsets); }), Observe([] {
              Star(GL_TRIANGLE_STRIP, -0.6f, 0, 7), Star(GL_TRIANGLE_STRIP, 0.6f, 0, 7);
              Star(GL_TRIANGLE_STRIP, -0.6f, 0, 7);
            }));
  glListBase(0);
}

/// Each list of the batching test is nothing but its strip, whose colour is the application's, and the normal that its
/// last vertex leaves current.
void GridStrip(int i) {
  glBegin(GL_TRIANGLE_STRIP);
  for (int k = 0; k < 6; ++k) {
    // The normal carries the number of the list: list 12 leaves (0, 0.12, 1). It changes nothing
    // in an unlit picture, but tells which call was the last.
    glNormal3f(0, 0.01f * static_cast<float>(i), 1);
    // Ten strips to a row: strip 37 is in column 7 and row 3 and starts at (0.38, -0.38). A strip
    // is 0.06 wide and 0.12 high in a cell of 0.19, so strips do not overlap.
    glVertex2f(-0.95f + 0.19f * static_cast<float>(i % 10) + 0.03f * static_cast<float>(k / 2),
               -0.95f + 0.19f * static_cast<float>(i / 10) + 0.12f * static_cast<float>(k % 2));
  }
  glEnd();
}

/// The GPU model's draws during `calls`, which ends with everything drawn.
uint64_t DrawsOf(const std::function<void()>& calls) { return CounterDuring("draws", calls); }

TEST_F(OnAWorkstationBoard, ListsOfOneDrawCalledInTurnAreDrawnAsOne) {
  constexpr int kLists = 100;
  const GLuint first = glGenLists(kLists);
  for (int i = 0; i < kLists; ++i) {
    glNewList(first + i, GL_COMPILE);
    GridStrip(i);
    glEndList();
  }
  // Each run is a half-open range of list numbers: {70, 71} is list 70 alone. The lambda below
  // draws the same ranges without lists, as the reference.
  const auto callAll = [&](std::initializer_list<std::pair<int, int>> runs) {
    for (const auto& [from, to] : runs)
      for (int i = from; i < to; ++i) glCallList(first + i);
  };
  const auto strips = [&](std::initializer_list<std::pair<int, int>> runs) {
    return Observe([&] {
      for (const auto& [from, to] : runs)
        for (int i = from; i < to; ++i) GridStrip(i);
    });
  };
  const Outcome all = strips({{0, kLists}});
  EXPECT_EQ(Observe([&] { callAll({{0, kLists}}); }), all);
  // The observed round before this one has shown the driver the sequence, so from here on each
  // round of 100 calls has to reach the GPU as a single draw.
  for (int round = 0; round < 3; ++round) EXPECT_EQ(DrawsOf([&] { callAll({{0, kLists}}); }), 1u) << round;
  EXPECT_EQ(Observe([&] { callAll({{0, kLists}}); }), all);

  // A call out of turn draws what came before it, and the rest of the round is matched again.
  const Outcome outOfTurn = strips({{0, 40}, {70, 71}, {40, kLists}});
  EXPECT_EQ(Observe([&] { callAll({{0, 40}, {70, 71}, {40, kLists}}); }), outOfTurn);
  EXPECT_GT(DrawsOf([&] { callAll({{0, 40}, {70, 71}, {40, kLists}}); }), 1u);
  EXPECT_EQ(Observe([&] { callAll({{0, kLists}}); }), all);

  // One call alone, and one list called twice in a row, are no sequence to learn.
  EXPECT_EQ(Observe([&] { callAll({{5, 6}}); }), strips({{5, 6}}));
  EXPECT_EQ(Observe([&] { callAll({{5, 6}, {5, 6}, {7, 9}}); }), strips({{5, 6}, {5, 6}, {7, 9}}));

  // The calls of lists that change next are drawn as they were when called.
  EXPECT_EQ(Observe([&] {
              callAll({{0, 30}});
              // List 10 and list 20 have both been called in this round before one is deleted and
              // the other emptied, so the picture still has to hold all 100 strips.
              glDeleteLists(first + 10, 1);
              glNewList(first + 20, GL_COMPILE);
              glEndList();
              callAll({{30, kLists}});
            }),
            all);
  // Now the deleted and the emptied list draw nothing, which leaves 98 strips.
  EXPECT_EQ(Observe([&] { callAll({{0, kLists}}); }), strips({{0, 10}, {11, 20}, {21, kLists}}));

  // Another context of the share group draws the same lists as its own.
  const HGLRC second = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, second) && wglMakeCurrent(dc, second));
  // The viewport belongs to each context, so the new one is given the 64 by 64 area that Observe
  // reads.
  glViewport(0, 0, 64, 64);
  EXPECT_EQ(Observe([&] { callAll({{0, kLists}}); }), strips({{0, 10}, {11, 20}, {21, kLists}}));
  EXPECT_EQ(Observe([&] { callAll({{0, kLists}}); }), strips({{0, 10}, {11, 20}, {21, kLists}}));
  // The fixture's own context is made current again before the second is deleted, and then has to
  // draw the shared lists as before.
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  wglDeleteContext(second);
  EXPECT_EQ(Observe([&] { callAll({{0, kLists}}); }), strips({{0, 10}, {11, 20}, {21, kLists}}));
}

std::array<GLfloat, 3> CurrentNormal() {
  std::array<GLfloat, 3> normal;
  glGetFloatv(GL_CURRENT_NORMAL, normal.data());
  return normal;
}

// A batched call's closing normal is set later, unless the next call's overwrites it first; wherever it can be seen,
// it must be the last called list's.
TEST_F(OnAWorkstationBoard, TheNormalThatBatchedCallsLeaveShowsWhereverItIsRead) {
  constexpr int kLists = 20, kLast = 12;
  const GLuint first = glGenLists(kLists);
  // Some of the cases below delete or redefine lists, so each case starts by defining them all
  // again.
  const auto define = [&] {
    for (int i = 0; i < kLists; ++i) {
      glNewList(first + i, GL_COMPILE);
      GridStrip(i);
      glEndList();
    }
  };
  const GLuint plain = Compile([] { glColor3f(1, 0, 0); });
  const HDC otherDc = GetDC(createWindow(100, 0, 8, 8));
  const HGLRC other = wglCreateContext(otherDc);
  ASSERT_TRUE(wglShareLists(context, other));
  const auto normalOnOtherThread = [&](const std::function<void()>& commands) {
    // A context can be current in only one thread at a time, so the second thread uses its own and
    // releases it before it ends, for the next case or the deletion. The join ensures that its
    // changes are complete before the normal is read in the first thread.
    std::thread([&] {
      ASSERT_TRUE(wglMakeCurrent(otherDc, other));
      commands();
      glFinish();
      wglMakeCurrent(nullptr, nullptr);
    }).join();
    return CurrentNormal();
  };
  const struct {
    const char* read;
    std::function<std::array<GLfloat, 3>()> normal;
  } kReads[] = {
      {"glGetFloatv", CurrentNormal},
      {"after glEndList",
       [&] {
         // GridStrip(3) is only compiled here, so its normal, (0, 0.03, 1), must not become
         // current.
         glDeleteLists(Compile([] { GridStrip(3); }), 1);
         return CurrentNormal();
       }},
      {"after a list of other commands",
       [&] {
         glCallList(plain);
         return CurrentNormal();
       }},
      {"under glPushAttrib",
       [] {
         glPushAttrib(GL_CURRENT_BIT);
         // Read after the push and before the normal changes, so this is the value that the
         // batched calls left, and not one restored by the pop.
         const std::array<GLfloat, 3> normal = CurrentNormal();
         glNormal3f(1, 0, 0);
         glPopAttrib();
         return normal;
       }},
      {"after another context was current",
       [&] {
         EXPECT_TRUE(wglMakeCurrent(otherDc, other) && wglMakeCurrent(dc, context));
         return CurrentNormal();
       }},
      {"after the list was deleted",
       [&] {
         glDeleteLists(first + kLast, 1);
         return CurrentNormal();
       }},
      {"after another thread redefined the list",
       [&] {
         return normalOnOtherThread([&] {
           glNewList(first + kLast, GL_COMPILE);
           glEndList();
         });
       }},
      {"after another thread deleted every list",
       [&] { return normalOnOtherThread([&] { glDeleteLists(first, kLists); }); }},
  };
  for (const auto& c : kReads) {
    define();
    glNormal3f(0, 0, 1);
    // Two whole rounds come first, so that the sequence is known when the third begins.
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < kLists; ++i) glCallList(first + i);
    // The third round stops at list 12, in the middle of the known sequence. The normal then has
    // to be (0, 0.12, 1); 0.19 would be that of the sequence's last list.
    for (int i = 0; i <= kLast; ++i) glCallList(first + i);
    EXPECT_EQ(c.normal(), (std::array<GLfloat, 3>{0, 0.01f * kLast, 1})) << c.read;
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << c.read;
  }
  wglDeleteContext(other);
}

class WithMipmapChainsMarked : public ManualGlTest {
 protected:
  void SetUp() override {
    options.privateSettings = "<MarkListMipmapChains>1</MarkListMipmapChains>";
    open();
  }
};

TEST_F(WithMipmapChainsMarked, AListOfAWholeChainUploadsItOnceAndLaterOnlyBindsIt) {
  const GLuint list = Compile([] {
    for (GLint level = 0; level < 3; ++level) {
      // The levels have sides of 4, 2 and 1, a whole chain, filled with 40, 80 and 120. The texels
      // may go out of scope after each level because compiling glTexImage2D copies them into the
      // list.
      const GLsizei side = 4 >> level;
      const std::vector<GLubyte> texels(static_cast<size_t>(side * side * 4), static_cast<GLubyte>(40 * (level + 1)));
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
  });
  glCallList(list);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  // The list has no glBindTexture and texture 0 was bound, so a name other than 0 shows that the
  // call itself bound a texture.
  EXPECT_NE(bound, 0);
  std::array<GLubyte, 4 * 4 * 4> level0{};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0.data());
  EXPECT_EQ(level0[0], 40);
  const GLubyte changed[4] = {7, 7, 7, 7};
  // One changed texel serves as a mark: a second upload would turn it back to 40.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, changed);

  // From the application's own texture, the next call only binds the list's again.
  glBindTexture(GL_TEXTURE_2D, 0);
  glCallList(list);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_NE(bound, 0);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0.data());
  EXPECT_EQ(level0[0], 7);
  // Byte 4 starts the second texel, which the mark did not touch.
  EXPECT_EQ(level0[4], 40);
  std::array<GLubyte, 4> level2{};
  glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, level2.data());
  EXPECT_EQ(level2[0], 120);

  // A chain that lacks a level stays as it was given.
  const GLuint partial = Compile([] {
    const std::vector<GLubyte> texels(4 * 4 * 4, 9);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Level 1 is missing, so the call has to upload into the bound texture 0 and leave the binding
    // alone.
    glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  });
  glBindTexture(GL_TEXTURE_2D, 0);
  glCallList(partial);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  glDeleteLists(list, 1);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

/// 325 or 324 points of the same place, and whether a call of them reaches the GPU.
bool PointsReachTheGpu(GLuint list) {
  // Finishing first keeps draws still waiting out of the count, and finishing again after the call
  // gets its own draws into it.
  glFinish();
  const uint64_t before = vekHostCounter("draws");
  glCallList(list);
  glFinish();
  return vekHostCounter("draws") != before;
}

GLuint PointsAt(float x, int count) {
  return Compile([=] {
    glBegin(GL_POINTS);
    // All points share one x, and y runs from -0.5 to just below 0.5. With identity matrices only
    // x decides whether they are in view.
    for (int i = 0; i < count; ++i) glVertex3f(x, static_cast<float>(i) / static_cast<float>(count) - 0.5f, 0);
    glEnd();
  });
}

TEST_F(ListOptimiser, LargeDrawsWhollyOutsideTheViewAreSkippedUnlessAProgramPlacesTheVertices) {
  EXPECT_FALSE(PointsReachTheGpu(PointsAt(3, 325)));
  // One point fewer than above, at the same place out of view, and the draw is made: these two
  // lines hold the size from which draws are tested against the view.
  EXPECT_TRUE(PointsReachTheGpu(PointsAt(3, 324)));
  EXPECT_TRUE(PointsReachTheGpu(PointsAt(0.5f, 325)));
  const GLuint outside = PointsAt(3, 325);
  // This moves the points from x = 3 to 0.5. The list was compiled before, so the test has to use
  // the matrix of the call.
  glTranslatef(-2.5f, 0, 0);
  EXPECT_TRUE(PointsReachTheGpu(outside));
  glLoadIdentity();

  // The program passes the positions through unchanged, which leaves them at x = 3, out of view.
  // The draw is still expected, because with a program enabled the matrices do not tell where
  // vertices land.
  const char* kMoveBack = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
  GL_PROC(ProgramStringARB)
  (GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(strlen(kMoveBack)), kMoveBack);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  EXPECT_TRUE(PointsReachTheGpu(outside));
  glDisable(GL_VERTEX_PROGRAM_ARB);

  // The same check for a GLSL vertex shader, which also ignores the matrices.
  const char* kShader = "void main() { gl_Position = gl_Vertex; }";
  const GLuint shader = GL_PROC(CreateShader)(GL_VERTEX_SHADER);
  GL_PROC(ShaderSource)(shader, 1, &kShader, nullptr);
  GL_PROC(CompileShader)(shader);
  const GLuint program = GL_PROC(CreateProgram)();
  GL_PROC(AttachShader)(program, shader);
  GL_PROC(LinkProgram)(program);
  GL_PROC(UseProgram)(program);
  EXPECT_TRUE(PointsReachTheGpu(outside));
  GL_PROC(UseProgram)(0);
  // With both programs off, the same list is skipped again, so the earlier draws were due to the
  // programs.
  EXPECT_FALSE(PointsReachTheGpu(outside));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace vek::test
