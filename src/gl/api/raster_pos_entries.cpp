/*
 * Gathers the coordinate forms of the raster and window position commands into one Vec4 and passes
 * it to a single core for each command. The signature of a slot decides how its coordinates are
 * read, and its distance from the first slot decides how many there are.
 */
#include <utility>

#include "gl/api/entry_frame.h"
#include "gl/api/state_entries.h"
#include "gl/state/commands/raster_pos.h"

namespace vek::gl {

using context::Slot;

namespace {

using PositionCore = void (*)(GLStateRecord&, const Vec4&);

template <PositionCore Core, int Size, class Signature>
struct PositionCommand;

/// Takes the coordinates one by one, or as one pointer.
template <PositionCore Core, int Size, class First, class... Rest>
struct PositionCommand<Core, Size, void(First, Rest...)> {
  static void Run(GLStateRecord& state, First first, Rest... rest) {
    // Coordinates that are not given stay at z = 0 and w = 1, so (5, 7) becomes (5, 7, 0, 1).
    Vec4 position = {0, 0, 0, 1};
    for (int i = 0; i < Size; ++i) {
      if constexpr (std::is_pointer_v<First>) {
        position[i] = static_cast<float>(first[i]);
      } else {
        position[i] = static_cast<float>(std::array{first, rest...}[i]);
      }
    }
    Core(state, position);
  }
};

/// The slots of these commands run from two coordinates up, with eight forms of each size.
template <PositionCore Core, Slot First, size_t... Offsets>
void AddPositionCommands(context::EntryTemplates& templates, std::index_sequence<Offsets...>) {
  // Depends on the slots lying in one unbroken run: offset 7 is the last form with 2 coordinates,
  // offset 8 the first with 3, and offset 17 has 2 + 17 / 8 = 4.
  constexpr auto kSlot = [](size_t offset) { return static_cast<Slot>(context::SlotIndex(First) + offset); };
  (AddCommand<kSlot(Offsets), PositionCommand<Core, 2 + Offsets / 8, context::SignatureOf<kSlot(Offsets)>>::Run>(
       templates),
   ...);
}

}  // namespace

void InstallRasterPosEntries(context::EntryTemplates& templates) {
  // Sizes 2 to 4 make 24 slots here; window positions stop at size 3, with 16.
  AddPositionCommands<RasterPosCore, Slot::RasterPos2d>(templates, std::make_index_sequence<3 * 8>());
  AddPositionCommands<WindowPosCore, Slot::WindowPos2d>(templates, std::make_index_sequence<2 * 8>());
}

}  // namespace vek::gl
