/*
 * Cuts the primitives of a run that reach beyond the clip planes and hands the results to the
 * output callbacks. JitClipPrimitives passes untouched stretches of the index list on whole and
 * sends the rest through JitClipPolygon, which loads a primitive into a linked list of nodes, cuts
 * it plane by plane and emits what is left. Nodes and their vertex slots come from fixed pools in
 * the JitClipper, so JitInitClipper has to run first. The arithmetic exists in C++ and as optional
 * x86 routines, bound from the viewport block. JitDrawIndexedRun does no clipping: it only packs
 * the kept vertices together.
 */
#include "jit/primitive_clipper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "device/program/processor_clip.h"
#include "jit/jit_context.h"
#include "jit/output_map.h"
#include "jit/run.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit {
namespace {

// The low 17 bits of a vertex's flag word, which a node's code takes over; the edge flags are
// added to them separately.
constexpr uint32_t kCodeBits = 0x1FFFF;

// Planes 0 to 5 are near, far, left, right, bottom and top, and the user planes follow. The clip
// bits have to lie in this same order, because clipping finds a plane's bit by shifting alone.
constexpr uint32_t PlaneBit(uint32_t plane) { return kClipNear << plane; }

float Load(const float* v, unsigned c) { return v[c]; }

// The two arguments are signed distances from the plane on one scale, so the quotient is the
// fraction of the way from the inside end to the outside one: 3 and -1 give 3 / 4 = 0.75. A
// measure that is negative inside, such as the far plane's, gives the same quotient, since both
// signs flip.
float FrameParameter(float inside, float outside) { return inside / (inside - outside); }

// The unnamed third argument keeps the signature that the planeParameter table needs; the two
// depth planes have no factors.
float NearParameter(const float* i, const float* o, const float*) {
  return FrameParameter(Load(i, 2) + Load(i, 3), Load(o, 2) + Load(o, 3));
}
float FarParameter(const float* i, const float* o, const float*) {
  return FrameParameter(Load(i, 2) - Load(i, 3), Load(o, 2) - Load(o, 3));
}
float LeftParameter(const float* i, const float* o, const float* k) {
  return FrameParameter(i[0] + k[0] * i[3], o[0] + k[0] * o[3]);
}
float RightParameter(const float* i, const float* o, const float* k) {
  return FrameParameter(k[1] * i[3] - i[0], k[1] * o[3] - o[0]);
}
float BottomParameter(const float* i, const float* o, const float* k) {
  return FrameParameter(i[1] + k[2] * i[3], o[1] + k[2] * o[3]);
}
float TopParameter(const float* i, const float* o, const float* k) {
  return FrameParameter(k[3] * i[3] - i[1], k[3] * o[3] - o[1]);
}

/// Where an edge has an end this far out, its crossing is found in double precision: in floats the parameter alone
/// can be off by more than the whole window (an edge from -1e8 to 1e8 would cross x = w at x = 0).
constexpr float kWideEdge = 65536.0f;

bool IsWideEdge(const float* a, const float* b) {
  for (unsigned k = 0; k < 4; ++k) {
    // The negated comparison also counts a NaN as wide, which a plain >= would miss.
    if (!(std::fabs(a[k]) < kWideEdge) || !(std::fabs(b[k]) < kWideEdge)) return true;
  }
  return false;
}

/// The side of a frame plane that a position is on, as the plane functions above measure it.
template <class Coordinate>
double FramePlaneSide(uint32_t plane, const Coordinate* v, const float* k) {
  // Coordinates widen to double before any arithmetic, whether they come from a float vertex or
  // from a cut already held in doubles.
  const double x = v[0], y = v[1], z = v[2], w = v[3];
  switch (plane) {
    case 0: return z + w;
    case 1: return z - w;
    case 2: return x + k[0] * w;
    case 3: return k[1] * w - x;
    case 4: return y + k[2] * w;
    default: return k[3] * w - y;
  }
}

const float* Position(const std::byte* vertex) { return reinterpret_cast<const float*>(vertex); }
float* Position(std::byte* vertex) { return reinterpret_cast<float*>(vertex); }

/// The same for the near and far planes, which the GPU tests again too: a point cut there that rounding leaves a hair
/// beyond would be dropped, and a side along the plane from a corner on it cut down to nothing. Such a vertex goes
/// onto the plane, where the GPU keeps it.
void KeepWithinDepthRange(uint32_t plane, float* position) {
  // For the four side planes neither test below applies, and the position stays as it is.
  float& z = position[2];
  const float w = position[3];
  if (plane == 0 && z < -w) z = -w;
  if (plane == 1 && z > w) z = w;
}

bool IsColorWord(const JitClipLayout& layout, uint32_t offset) {
  for (const uint32_t at : layout.colorOffsets) {
    // Offset 0 marks an unused colour entry; no colour can lie there, since a record starts with
    // its position.
    if (at && at == offset) return true;
  }
  return false;
}

uint32_t LerpColor(const JitClipper& clipper, uint32_t from, uint32_t to, float t) {
  // With no routine bound the C++ version does the work. A bound one takes its arguments in a
  // block and answers through the pointer in it, as do the other routines called here.
  if (!clipper.routines.colorLerp) return JitLerpPackedColor(from, to, t);
  uint32_t color = 0;
  x86::ColorLerpParams block{from, to, t, &color};
  clipper.routines.colorLerp(&block);
  return color;
}

void LerpPosition(const JitClipper& clipper, float* out, const float* from, const float* to, float t) {
  if (!clipper.routines.lerp) return JitLerpVertex(out, from, to, t);
  x86::Vec4LerpParams block{out, from, to, t};
  clipper.routines.lerp(&block);
}

/// Every word past the position: packed colours by the byte, the rest as floats.
void LerpVertexRecord(const JitClipper& clipper, std::byte* out, const std::byte* from, const std::byte* to, float t) {
  const JitClipLayout& layout = clipper.layout;
  LerpPosition(clipper, Position(out), Position(from), Position(to), t);
  // The position fills the first 16 bytes, so the walk starts after it and takes whole words only:
  // with a stride of 22 the word at 16 is written and the last two bytes are not.
  for (uint32_t at = 16; at + 4 <= layout.stride; at += 4) {
    uint32_t a, b;
    std::memcpy(&a, from + at, 4);
    std::memcpy(&b, to + at, 4);
    if (IsColorWord(layout, at)) {
      const uint32_t c = LerpColor(clipper, a, b, t);
      std::memcpy(out + at, &c, 4);
    } else {
      const float fa = std::bit_cast<float>(a), fb = std::bit_cast<float>(b);
      const float v = fa + (fb - fa) * t;
      std::memcpy(out + at, &v, 4);
    }
  }
}

float FramePlaneParameter(const JitClipper& clipper, const float* factors, uint32_t plane, const float* inside,
                          const float* outside) {
  // The routine reads its factors from clipper.constants, the fallback from the caller's pointer
  // into the viewport block. The two agree only while JitBindClipRoutines has copied the current
  // block.
  const JitFixedRoutine routine = clipper.routines.planes[plane];
  if (!routine) return clipper.planeParameter[plane](inside, outside, factors);
  float t = 0;
  x86::PlaneParams block{inside, outside, clipper.constants.planeFactors.data(), &t};
  routine(&block);
  return t;
}

uint32_t FrameClipCode(const JitClipper& clipper, const JitState& state, const float* position) {
  if (!clipper.routines.clipCode) return JitComputeClipCode(position, state.viewportBlock);
  uint32_t code = 0;
  x86::ClipCodeParams block{&code, position, &clipper.constants};
  clipper.routines.clipCode(&block);
  return code;
}

// Unlinks a node and returns it and its slot to the pools. The free list reuses the next pointer,
// so whoever walks the polygon must read next before releasing. Clearing the code drops the
// ownership flag together with the slot.
void ReleaseNode(JitClipper& clipper, JitClipNode* node) {
  if (node->previous) node->previous->next = node->next;
  if (node->next) node->next->previous = node->previous;
  if (clipper.head == node) clipper.head = node->next;
  if (clipper.tail == node) clipper.tail = node->previous;
  if (node->code & kClipNodeOwnsSlot) clipper.slotMask &= ~(1u << node->slot);
  node->code = 0;
  node->previous = nullptr;
  node->next = clipper.freeList;
  clipper.freeList = node;
  --clipper.nodeCount;
}

void ReleaseAll(JitClipper& clipper) {
  while (clipper.head) ReleaseNode(clipper, clipper.head);
}

const std::byte* ProcessedVertex(const JitClipper& clipper, uint32_t p) {
  // The index widens before the product, which could overflow 32 bits otherwise.
  return clipper.layout.vertices + size_t{p} * clipper.layout.stride;
}

/// Clips the polygon against one plane: a new node where an edge crosses it, then the nodes beyond it go.
bool ClipAgainst(JitClipper& clipper, const JitState& state, uint32_t plane, bool line) {
  const uint32_t bit = PlaneBit(plane);
  const float* factors = state.viewportBlock.data() + 4;
  // The edge count is fixed before any node is added, and next is read before the insertion, so
  // new nodes are not walked as edges. A line has one edge; a polygon's last node joins back to
  // the head. In a triangle A, B, C with only B outside, X goes in after A and Y after B, and
  // dropping B leaves A, X, Y, C.
  const uint32_t edges = line ? 1 : clipper.nodeCount;
  JitClipNode* current = clipper.head;
  for (uint32_t e = 0; e < edges && current; ++e) {
    JitClipNode* next = current->next ? current->next : clipper.head;
    const bool currentOut = current->code & bit;
    if (currentOut != bool(next->code & bit)) {
      const JitClipNode* inside = currentOut ? next : current;
      const JitClipNode* outside = currentOut ? current : next;
      const float* in = Position(inside->vertex);
      const float* out = Position(outside->vertex);
      const bool wide = plane < kFramePlanes && IsWideEdge(in, out);
      double wideT = 0, wideAcross = 0;
      float t;
      if (wide) {
        const double di = FramePlaneSide(plane, in, factors);
        wideAcross = di - FramePlaneSide(plane, out, factors);
        wideT = di / wideAcross;
        // The float parameter serves the words past the position here; the position itself is
        // replaced below by the cut made in doubles.
        t = static_cast<float>(wideT);
      } else if (plane < kFramePlanes) {
        t = FramePlaneParameter(clipper, factors, plane, in, out);
      } else {
        const auto& p = state.planes[plane - kFramePlanes];
        t = device::ProcessorPlaneWeight(device::ProcessorPlaneDistance(p, in), device::ProcessorPlaneDistance(p, out));
      }
      JitClipNode* node = JitAllocClipNode(current, clipper);
      // The pools can run out in the middle of a polygon; the caller then drops the whole
      // primitive instead of drawing one that is half cut.
      if (!node) return false;
      LerpVertexRecord(clipper, node->vertex, inside->vertex, outside->vertex, t);
      if (wide) {
        std::array<double, 4> cut;
        for (unsigned k = 0; k < 4; ++k) cut[k] = in[k] + (static_cast<double>(out[k]) - in[k]) * wideT;
        // With ends some 1e17 apart the parameter cannot place the cut within the window: a step along the edge by
        // what is left of the distance to the plane puts it there.
        if (wideT > 0 && wideT < 1) {
          // Moving along the edge by a fraction s lowers the side value by s * wideAcross, so this
          // step brings it to zero. With sides 3 and -1 the span is 4, and a cut left at 0.4 moves
          // on by 0.1.
          const double step = FramePlaneSide(plane, cut.data(), factors) / wideAcross;
          for (unsigned k = 0; k < 4; ++k) cut[k] += (static_cast<double>(out[k]) - in[k]) * step;
        }
        float* lerped = Position(node->vertex);
        for (unsigned k = 0; k < 4; ++k) lerped[k] = static_cast<float>(cut[k]);
      }
      if (plane >= kFramePlanes)
        device::KeepOnKeptSide(state.planes[plane - kFramePlanes], Position(node->vertex), in);
      else
        KeepWithinDepthRange(plane, Position(node->vertex));
      const float* position = Position(node->vertex);
      // The new vertex lies on the plane, which rounding must not put it beyond. Where the polygon comes back inside,
      // it continues the side that the outside vertex started; where it leaves, it starts the side along the plane,
      // which is always shown.
      const uint32_t code = FrameClipCode(clipper, state, position) | JitUserPlaneCodes(state, position);
      // A cut on an edge marked as interior is not to count as a corner; EmitPolygon reads this
      // flag for its second mask.
      const uint32_t hidden = current->code & kClipEdgeInside ? kClipCornerHidden : 0;
      // Or-ing keeps the ownership flag that the allocation set, and clearing this plane's own bit
      // lets the new node survive the sweep below.
      node->code |= (code & ~bit) | hidden |
                    (currentOut ? current->code & (kClipEdgeVisible | kClipEdgeInside) : kClipEdgeVisible);
    }
    current = next;
  }
  // The following node is read first, because a release overwrites next with the free-list link.
  for (JitClipNode* node = clipper.head; node;) {
    JitClipNode* after = node->next;
    if (node->code & bit) ReleaseNode(clipper, node);
    node = after;
  }
  return true;
}

void EmitPolygon(JitClipper& clipper, const JitState& state, uint32_t type, uint32_t primitive) {
  const uint32_t stride = clipper.layout.stride & ~3u;
  // Bit n of mask stands for the side from vertex n to the next one, bit n of corners for the
  // vertex itself. Each node holds one slot of a 32-bit mask, so n cannot outgrow these words.
  uint32_t mask = 0, corners = 0, n = 0;
  for (const JitClipNode* node = clipper.head; node; node = node->next, ++n) {
    std::memcpy(clipper.output.data() + size_t{n} * stride, node->vertex, stride);
    if (node->code & kClipEdgeVisible) mask |= 1u << n;
    if ((node->code & kClipEdgeVisible) && !(node->code & kClipCornerHidden)) corners |= 1u << n;
  }
  const JitOutputCallbacks& out = state.output;
  if (out.drawPolygon) out.drawPolygon(out.owner, clipper.output.data(), type, n, stride, mask, corners, primitive);
}

}  // namespace

void JitInitClipper(JitClipper& clipper) {
  clipper.freeList = nullptr;
  // Filling from the end puts node 0 first on the free list.
  for (uint32_t n = kClipNodes; n-- > 0;) {
    clipper.nodes[n] = {};
    clipper.nodes[n].next = clipper.freeList;
    clipper.freeList = &clipper.nodes[n];
  }
  clipper.head = clipper.tail = nullptr;
  clipper.nodeCount = 0;
  clipper.slotMask = 0;
  // The table follows the plane numbering of PlaneBit, because one index picks both the bit and
  // the function.
  clipper.planeParameter = {NearParameter, FarParameter, LeftParameter, RightParameter, BottomParameter, TopParameter};
  // Initialising selects the C++ versions; a caller that wants the routines sets this afterwards
  // and before binding.
  clipper.useRoutines = false;
  clipper.routines = {};
}

// Has to run again when the viewport block changes, since the constants are a copy of it: words 0
// to 3 are the guard factors, 4 to 7 the plane factors, and 8 to 11 bit patterns carried in
// floats. With useRoutines off the routine pointers stay null and the constants keep their old
// values.
void JitBindClipRoutines(JitClipper& clipper, const JitState& state) {
  clipper.routines = {};
  if (!clipper.useRoutines) return;
  JitClipRoutines& routines = clipper.routines;
  for (uint32_t plane = 0; plane < kFramePlanes; ++plane)
    routines.planes[plane] = x86::FixedRoutineAt(state, x86::kPlaneSlots + plane);
  routines.lerp = x86::FixedRoutineAt(state, x86::kVec4LerpSlot);
  routines.colorLerp = x86::FixedRoutineAt(state, x86::kColorLerpSlot);
  routines.clipCode = x86::FixedRoutineAt(state, x86::kClipCodeSlot);
  const std::array<float, 12>& block = state.viewportBlock;
  for (unsigned i = 0; i < 4; ++i) {
    clipper.constants.guard[i] = block[i];
    clipper.constants.planeFactors[i] = block[4 + i];
    clipper.constants.signs[i] = std::bit_cast<uint32_t>(block[8 + i]);
  }
}

// Takes the first free node and the lowest free slot, and links the node in behind `after`. With
// slots 0, 1 and 3 in use, the new node gets slot 2. A null answer means that a pool is empty, and
// nothing has changed. A null `after` makes the node the whole list, so it may be passed only
// while the list is empty, as the tail is then.
JitClipNode* JitAllocClipNode(JitClipNode* after, JitClipper& clipper) {
  JitClipNode* node = clipper.freeList;
  const uint32_t free = ~clipper.slotMask & ((1u << kClipSlots) - 1);
  if (!node || !free) return nullptr;
  clipper.freeList = node->next;
  node->slot = static_cast<uint32_t>(std::countr_zero(free));
  clipper.slotMask |= 1u << node->slot;
  node->code = kClipNodeOwnsSlot;
  node->vertex = clipper.storage.data() + size_t{node->slot} * kMaxPackedStride;
  node->previous = after;
  node->next = after ? after->next : nullptr;
  if (after) {
    if (after->next) after->next->previous = node;
    after->next = node;
    if (clipper.tail == after) clipper.tail = node;
  } else {
    clipper.head = clipper.tail = node;
  }
  ++clipper.nodeCount;
  return node;
}

void JitBindClipOutputs(JitClipper& clipper, const JitState& state) {
  JitClipLayout& layout = clipper.layout;
  layout = {};
  const JitProgramSet* set = state.request.program;
  const JitStageProgram* program = set ? set->slots[0].program : nullptr;
  if (state.runFlags & kRunOutputToBuffer) {
    layout.vertices = state.outputBuffer.data;
    layout.stride = state.outputElementSize;
  } else {
    const JitStreamSlot& slot = state.outputSlots[0];
    layout.stride = slot.stride;
    // A slot without a base leaves no vertices, and JitClipPolygon then draws nothing. Otherwise
    // first vertex 10, stride 32 and offset 16 start at byte 336.
    if (slot.base) layout.vertices = slot.base + size_t{state.request.firstVertex} * slot.stride + slot.offset;
  }
  // Without a program the colour offsets stay unset, and every word past the position is
  // interpolated as a float.
  if (!program) return;
  // Front primary, front secondary, back primary, back secondary, by their output registers.
  constexpr uint32_t kColorRegisters[] = {1, 3, 2, 4};
  for (unsigned c = 0; c < 4; ++c) {
    for (const JitOutputRecord& output : program->outputs) {
      if (output.kind == JitOutputKind::Color && output.stream == 0 && output.source.index() == kColorRegisters[c])
        layout.colorOffsets[c] = output.offset;
    }
  }
}

// Primitives are drawn in their original order. With ten of them, of which 3 and 7 need clipping,
// this draws 0 to 2, clips 3, draws 4 to 6, clips 7, and then draws 8 and 9 without looking at
// their codes, because the count of primitives to clip has been reached.
JitResult JitClipPrimitives(JitClipper& clipper, JitState& state) {
  JitRunRequest& request = state.request;
  const uint32_t type = request.operation;
  if (type > 3) return JitResult::Unsupported;
  const uint32_t per = type == 1 ? 2 : 3;
  const uint32_t count = request.primitivesWritten;
  const JitOutputCallbacks& out = state.output;
  const uint32_t bytesPerPrimitive = per * request.indexSize;
  const auto drawRun = [&](uint32_t first, uint32_t primitives) {
    // The callback takes a byte offset into the index list: with 2-byte indices a triangle is 6
    // bytes, so a run from primitive 4 starts at byte 24.
    if (primitives && out.drawRun) out.drawRun(out.owner, type, first * bytesPerPrimitive, primitives);
  };
  if (request.primitivesToClip == 0) {
    drawRun(0, count);
    return JitResult::Ok;
  }
  JitBindClipOutputs(clipper, state);
  JitBindClipRoutines(clipper, state);
  clipper.flatColors = request.flags & kRunOpFlatColors;
  const auto* codes = reinterpret_cast<const uint32_t*>(state.blockVertexFlags[0].data);
  const uint32_t processed = state.vertexCount;
  uint32_t runStart = 0, handled = 0, k = 0;
  for (; k < count && handled < request.primitivesToClip; ++k) {
    std::array<uint32_t, 3> vertex{};
    uint32_t either = 0;
    for (uint32_t v = 0; v < per; ++v) {
      // An index beyond the processed vertices is clamped to the last one, which requires that at
      // least one vertex was processed.
      vertex[v] = std::min(JitReadIndex(request.outputIndices, request.indexSize, size_t{k} * per + v), processed - 1);
      either |= codes[vertex[v]];
    }
    if (!(either & kClipMask)) continue;
    drawRun(runStart, k - runStart);
    // Bits 0 to 2 show the side that starts at that vertex; bits 3 to 5 mark a hidden side as
    // interior. Unless both input and output flags exist, 7 shows all three sides.
    const uint8_t edges = request.outputEdgeFlags && request.inputEdgeFlags ? request.outputEdgeFlags[k] : 0x7;
    std::array<uint32_t, 3> nodeCodes{};
    std::array<const std::byte*, 3> vertices{};
    for (uint32_t v = 0; v < per; ++v) {
      nodeCodes[v] = codes[vertex[v]] & kCodeBits;
      if (type == 1 || (edges >> v & 1))
        nodeCodes[v] |= kClipEdgeVisible;
      else if (request.hiddenEdgesAreDiagonals || (edges >> (3 + v) & 1))
        nodeCodes[v] |= kClipEdgeInside;
      vertices[v] = ProcessedVertex(clipper, vertex[v]);
    }
    JitClipPolygon(clipper, state, nodeCodes.data(), vertices.data(), per, k);
    ++handled;
    runStart = k + 1;
  }
  drawRun(runStart, count - runStart);
  return JitResult::Ok;
}

void JitClipPolygon(JitClipper& clipper, const JitState& state, const uint32_t* codes, const std::byte* const* vertices,
                    uint32_t count, uint32_t primitive) {
  // A node holds at most the largest vertex that a program writes.
  if (!clipper.layout.vertices || clipper.layout.stride < 16 || clipper.layout.stride > kMaxPackedStride) return;
  const JitClipLayout& layout = clipper.layout;
  ReleaseAll(clipper);
  clipper.unionCode = 0;
  const std::byte* provoking = vertices[count - 1];
  for (uint32_t v = 0; v < count; ++v) {
    clipper.unionCode |= codes[v];
    JitClipNode* node = JitAllocClipNode(clipper.tail, clipper);
    if (!node) return ReleaseAll(clipper);
    // The primitive's own vertices are copied, so that clipping never writes the processed ones.
    node->code = (node->code & ~kCodeBits & ~kClipEdgeVisible & ~kClipEdgeInside & ~kClipCornerHidden) | codes[v];
    std::memcpy(node->vertex, vertices[v], layout.stride);
    // Flat colours come from the primitive's last vertex. With the same colour at both ends of
    // each edge, every later interpolation gives that colour again.
    if (clipper.flatColors) {
      for (const uint32_t at : layout.colorOffsets)
        if (at) std::memcpy(node->vertex + at, provoking + at, 4);
    }
  }
  const bool line = count == 2;
  const uint32_t planes = kFramePlanes + std::min<uint32_t>(state.planeCount, kMaxUserPlanes);
  for (uint32_t plane = 0; plane < planes; ++plane) {
    // A plane that none of the primitive's own vertices lies beyond is skipped: cuts fall between
    // those vertices, so they cannot lie beyond it either, apart from rounding.
    if (!(clipper.unionCode & PlaneBit(plane))) continue;
    if (!ClipAgainst(clipper, state, plane, line)) return ReleaseAll(clipper);
    if (plane == 0) {
      // The near cut has removed corners and given the new ones codes of their own, so a shared
      // outside plane may show only now. A bit that survives the and-ing is a plane that all
      // corners are beyond: left and far, left, and left again leave left, and the primitive is
      // dropped.
      uint32_t shared = kClipRejectMask;
      for (const JitClipNode* node = clipper.head; node; node = node->next) shared &= node->code;
      if (shared || !clipper.head) return ReleaseAll(clipper);
    }
  }
  // Fewer corners than the primitive began with enclose no area, or for a line span no length, so
  // nothing is drawn.
  if (clipper.nodeCount >= count) EmitPolygon(clipper, state, line ? 1 : 0, primitive);
  ReleaseAll(clipper);
}

// Packs the kept vertices to the front so that they can be drawn as one consecutive run. A list of
// 0, 2, 5 over six vertices moves vertex 2 to place 1 and vertex 5 to place 2. When the counts
// agree, no vertex was dropped and nothing moves.
void JitDrawIndexedRun(JitClipper& clipper, JitState& state) {
  JitRunRequest& request = state.request;
  const uint32_t count = request.primitivesWritten;
  if (count != state.vertexCount) {
    JitBindClipOutputs(clipper, state);
    auto* vertices = const_cast<std::byte*>(clipper.layout.vertices);
    const uint32_t stride = clipper.layout.stride;
    // The list names kept vertices in increasing order, so each is read before its entry can be written.
    for (uint32_t i = 0; i < count && vertices; ++i) {
      const uint32_t from = JitReadIndex(request.outputIndices, request.indexSize, i);
      // An entry naming a vertex past the processed ones is not copied, and its place keeps what
      // it held.
      if (from != i && from < state.vertexCount)
        std::memmove(vertices + size_t{i} * stride, vertices + size_t{from} * stride, stride);
    }
  }
  const JitOutputCallbacks& out = state.output;
  if (count && out.drawRun) out.drawRun(out.owner, 2, 0, count);
}

// A point exactly on a plane sets no bit, nor does a NaN, since every comparison with it fails.
// The guard tests scale the coordinate instead of dividing by w: with w = 1 and g[1] = 0.5, x =
// 1.5 sets only the right frustum bit, while x = 3 sets the guard bit too.
uint32_t JitComputeClipCode(const float* p, const std::array<float, 12>& g) {
  const float x = p[0], y = p[1], z = p[2], w = p[3];
  uint32_t code = 0;
  if (x < -w) code |= kClipFrustumLeft;
  if (x > w) code |= kClipFrustumRight;
  if (y < -w) code |= kClipFrustumBottom;
  if (y > w) code |= kClipFrustumTop;
  if (z > w) code |= kClipFar;
  if (g[0] * x > w) code |= kClipGuardLeft;
  if (g[1] * x > w) code |= kClipGuardRight;
  if (g[2] * y > w) code |= kClipGuardBottom;
  if (g[3] * y > w) code |= kClipGuardTop;
  return code;
}

uint32_t JitUserPlaneCodes(const JitState& state, const float* position) {
  uint32_t code = 0;
  const uint32_t planes = std::min<uint32_t>(state.planeCount, kMaxUserPlanes);
  for (uint32_t i = 0; i < planes; ++i) {
    // A distance of zero counts as inside, so a vertex on the plane is kept.
    if (device::ProcessorPlaneDistance(state.planes[i], position) < 0.0f) code |= uint32_t{kClipUserPlane0} << i;
  }
  return code;
}

void JitLerpVertex(float* out, const float* from, const float* to, float t) {
  // At t = 0 this gives `from` exactly, which is the inside end of a cut edge; at t = 1 rounding
  // may leave it slightly off `to`.
  for (unsigned k = 0; k < 4; ++k) out[k] = from[k] + (to[k] - from[k]) * t;
}

uint32_t JitLerpPackedColor(uint32_t from, uint32_t to, float t) {
  std::array<float, 4> a = JitUnpackColor(from), b = JitUnpackColor(to);
  // The unpacked alpha is always one; a new vertex takes the alpha between those of its edge's ends.
  a[3] = static_cast<float>(from >> 24) / 255.0f;
  b[3] = static_cast<float>(to >> 24) / 255.0f;
  // To the nearest byte, as the vertex stage stores its colours: truncating would darken every cut by up to a step,
  // and a polygon cut by several planes would meet its uncut neighbours at a visible seam.
  const auto channel = [](float value) -> uint32_t {
    // An alpha halfway between 0 and 255 scales to 127.5 + 0.5 and is stored as 128.
    const float scaled = value * 255.0f + 0.5f;
    // The negated test sends a NaN to 0 as well, because converting one to an integer is
    // undefined.
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
  };
  for (unsigned c = 0; c < 4; ++c) a[c] += (b[c] - a[c]) * t;
  // Components 0, 1 and 2 return to bits 16, 8 and 0 with alpha on top, which has to match the
  // order that JitUnpackColor reads.
  return channel(a[3]) << 24 | channel(a[0]) << 16 | channel(a[1]) << 8 | channel(a[2]);
}

}  // namespace vek::jit
