// The capture log: everything a replay tool needs to redo the GPU work of the process, written into three streams of
// records ("pm4_is" for information, "pm4_cs" for command streams, "pm4_ms" for memory). The record layout is the
// tool's file format and stays as it is, byte for byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

namespace vek::device {

class KernelAdapter;
class KernelConnection;
struct AdapterInfo;
struct AllocationDescription;
struct AllocationNode;

inline constexpr std::string_view kCaptureDirectory = "c:\\PM4_LOG\\";
inline constexpr std::string_view kCaptureName = "Test";

/// The mode that turns the contents records on as well.
inline constexpr uint32_t kCaptureWithContents = 1;

/// Sets the mode; 0 writes nothing from then on.
void Pm4LogInit(uint32_t mode);
bool Pm4LogOn();
/// Whether the bytes written into allocations are to be recorded.
bool Pm4LogWantsContents();

/// For each adapter that is opened: the start marker, the capture name, the adapter and its display surface.
void Pm4LogAdapterStart(KernelAdapter& adapter, const AdapterInfo& info);
/// When an adapter closes: the end marker and an end record in each stream, whose files are then complete.
void Pm4LogAdapterEnd();

/// The words of the creator's request that the allocation record carries.
struct CreationWords {
  uint32_t first = 0;  ///< The alignment of plain memory, the flags of a side buffer.
  uint32_t second = 0;
  bool clientMemory = false;  ///< Application memory that the kernel maps for the GPU; `first` and `second` its size.
};

/// The records that tell a replay what was made and released, by the node's origin.
void Pm4LogAllocationCreated(const AllocationNode& node, const CreationWords& words);
void Pm4LogAllocationReleased(const AllocationNode& node);

/// Bytes that the processor wrote into an allocation; only in the mode with contents.
void Pm4LogContents(uint32_t handle, uint64_t offset, std::span<const std::byte> bytes);
/// A present of `surface`'s allocation into the window of `connection`.
void Pm4LogPresent(KernelConnection& connection, const AllocationNode& surface);
/// A command stream as the kernel accepted it.
void Pm4LogCommandStream(std::span<const std::byte> bytes);

}  // namespace vek::device
