/*
 * Holds the fixed tables behind the counter server: the counters that can be sampled on each GPU
 * generation, the names of the derived figures, and the memory statistics with their sources.
 * FullCounterSet picks the table of a generation. The sampler numbers its counters by row and the
 * server announces the names in the same order, so a row's position is what joins a name to its
 * values. The event lists near the end let the compiler check the event numbers of the older
 * table. All of it is constant data, so views into it stay valid for the whole run.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vek::trace {

/// One counter of a full counter set: the block and the event that the performance monitor counts, the group that
/// the tool is told of, and the name under which it is reported.
struct CounterRow {
  // Rows of the same block take its counter slots in table order, the first slot 0, the next slot
  // 1. A set should hold no more rows of one block than hw::kCounterSelectionSlots, on which the
  // sampler's ordering of results rests.
  uint32_t block;
  // For the older set this is the event's position in the list of its block: select 39 with
  // kOlderCbEvents means BLEND_QUADS.
  uint32_t select;
  // Each row below has group 0. The zeros that the server sends at frame 0 are written with group
  // 0 as well, so a row with another group needs a change there too.
  uint32_t group;
  // Goes into a 64-byte field of the announcement, where anything beyond 63 characters is cut off.
  std::string_view name;
};

// The tool sees these 13 rows in this order, while the monitor packs its results by block and
// slot. The third row, of block 3, comes after two rows of block 0 and two of block 1 in that
// packing, so its value lies at position 4. The sampler translates, which is why the blocks need
// not ascend here.
inline constexpr CounterRow kFullOlderCounters[] = {
    {0, 0, 0, "VORN_RBBM_CLOCKS"},        {0, 9, 0, "VORN_RBBM_3D_BUSY"},     {3, 11, 0, "VORN_SU_OUT_FIFO_FULL"},
    {3, 12, 0, "VORN_SU_OUT_FIFO_EMPTY"}, {1, 8, 0, "VORN_VAP_PRIM_VAP_A"},   {1, 11, 0, "VORN_VAP_PRIM_VAP_C"},
    {9, 39, 0, "VORN_RB3D_BLEND_QUADS"},  {9, 6, 0, "VORN_RB3D_QUADS"},       {9, 8, 0, "VORN_RB3D_DRAWN_QUADS"},
    {7, 18, 0, "VORN_US_ALU_INST_EXE"},   {7, 24, 0, "VORN_US_TEX_INST_EXE"}, {8, 6, 0, "VORN_ZB_PIX_PASS_Z_TST"},
    {8, 7, 0, "VORN_ZB_PIX_FAIL_Z_TST"},
};

// A row's block is a position in kNewerBlockNames: 21 is tc. No event list backs the select
// numbers of this table, so a mistyped one still compiles. SC_EARLYZ_QUAD_COUNT is the sixteenth
// row, but its value lies at position 6 of the results, after two rows of block 1 and four of
// block 2.
inline constexpr CounterRow kFullNewerCounters[] = {
    {1, 1, 0, "GRBM_GUI_ACTIVE"},
    {1, 0, 0, "GRBM_COUNT"},
    {2, 109, 0, "PA_SU_STALLED_SC"},
    {2, 108, 0, "PA_SU_STARVED_CLIP"},
    {2, 106, 0, "PA_SU_IDLE"},
    {2, 49, 0, "PA_SU_INPUT_PRIM"},
    {4, 35, 0, "VGT_PA_CLIPP_SEND"},
    {4, 37, 0, "VGT_PA_CLIPP_IS_EVENT"},
    {6, 7, 0, "SQPS_ITEMS_PER_TYPE"},
    {6, 120, 0, "SQPS_ALU_CLAUSE_INSTR_GROUPS_PER_TYPE"},
    {6, 134, 0, "SQPS_TF_INSTRS_PER_TYPE"},
    {6, 11, 0, "SQ_QUADS"},
    {7, 120, 0, "SQVS_ALU_CLAUSE_INSTR_GROUPS_PER_TYPE"},
    {7, 134, 0, "SQVS_TF_INSTRS_PER_TYPE"},
    {23, 20, 0, "DB_SC_DB_QUAD_SQUADS"},
    {3, 223, 0, "SC_EARLYZ_QUAD_COUNT"},
    {3, 203, 0, "SC_DETAIL_QUAD0_COUNT"},
    {11, 29, 0, "SX_DB0_PIXELS"},
    {21, 26, 0, "TC_TC_MCDW_REQ"},
    {21, 29, 0, "TC_TOTAL_PIXELS"},
};

/// The full set of a generation, which is the only one sampled.
constexpr std::span<const CounterRow> FullCounterSet(bool newer) {
  // Announcing and sampling must pass the same flag, or the values of one table would arrive under
  // the names of the other.
  if (newer) return kFullNewerCounters;
  return kFullOlderCounters;
}

/// The reduced sets name derived figures; they are announced, but nothing is sampled for them.
inline constexpr std::string_view kReducedOlderCounterNames[] = {
    "% Hardware Utilization",
    "% Vertex Wait for Pixel",
    "% Pixel Wait for Vertex",
    "Pre-clip Primitives",
    "Post-clip Primitives",
    "% Blended Pixels",
    "ALU to Texture Instruction Ratio",
    "% Pixels Passed Z-test",
    "Overdraw",
};

// With this set the server announces 17 counters, against 9 for the older generation. It sends a
// single zero for each at frame 0 and no counter data after that; the memory statistics still go
// out.
inline constexpr std::string_view kReducedNewerCounterNames[] = {
    "% Hardware Utilization",
    "% Vertex Wait for Pixel",
    "% Pixel Wait for Vertex",
    "Pre-clip Primitives",
    "Post-clip Primitives",
    "ALU to Texture Instruction Ratio",
    "Overdraw",
    "Texture Cache Miss Rate",
    "PS ALU Instructions Executed",
    "PS TEX Instructions Executed",
    "VS ALU Instructions Executed",
    "VS TEX Instructions Executed",
    "PS Pixel Count",
    "Post HiZ Pixel Count",
    "Post TopZ Pixel Count",
    "Post Shader Pixel Count",
    "TopZ Reject Rate",
};

/// Where a memory statistic comes from.
enum class StatSource : uint8_t {
  // The row's number is a plain index here, from 0 to 5: 0 to 2 give the system, visible and
  // hidden video totals, 3 to 5 the free amounts in the same order. MemoryRecords::value does not
  // check it, so a higher number would read past its array.
  Pools,      ///< Totals of the three pools, then what is free in them.
  // Worked out in sendStatistics from the clock, since the memory records hold no time.
  FrameRate,  ///< Frames per second since the statistics were last taken.
  // The row's number is searched for by value among the accounting types that the device reports,
  // and is not an index into them.
  Usage,      ///< The GPU memory allocated for one use.
  // Searched for in the same way as a use, but among the reported accounting classes.
  Module,     ///< The GPU memory allocated by one part of the driver.
  None,       ///< Always 0.
};

// A row's position in kStatRows is the index that is sent with its values, and the handshake sends
// the names in the same order. Framerate stands after six pool rows and so goes out as index 6; a
// row inserted before it would shift it and all rows behind it.
struct StatRow {
  std::string_view name;
  StatSource source;
  uint32_t number;  ///< The pool value, the use or the module.
};

/// The tool's spelling, misspellings included.
inline constexpr StatRow kStatRows[] = {
    {"AGP Mem Total", StatSource::Pools, 0},
    {"Card Mem Total", StatSource::Pools, 1},
    {"Card ExtMem Total", StatSource::Pools, 2},
    {"AGP Mem available", StatSource::Pools, 3},
    {"Card Mem available", StatSource::Pools, 4},
    {"Card ExtMem Available", StatSource::Pools, 5},
    {"Framerate", StatSource::FrameRate, 0},
    {"Depth Buffe", StatSource::Usage, 0},
    {"Color Buffer", StatSource::Usage, 1},
    {"Shared Depth Buffer", StatSource::Usage, 3},
    {"Shared Color Buffer", StatSource::Usage, 4},
    {"Shared Overlay Buffer", StatSource::Usage, 6},
    {"Compressed Color", StatSource::Usage, 9},
    {"Hierachical Depth", StatSource::Usage, 10},
    {"Compressed Depth", StatSource::Usage, 11},
    {"Primary Surface", StatSource::Usage, 12},
    {"Primary Overlay Surface", StatSource::Usage, 14},
    {"Constant Store", StatSource::Usage, 15},
    {"Texture 3D", StatSource::Usage, 16},
    {"Texture 2D", StatSource::Usage, 17},
    {"Texture 1D", StatSource::Usage, 18},
    {"Cube Map", StatSource::Usage, 19},
    {"Vertex Array", StatSource::Usage, 20},
    {"Shader", StatSource::Usage, 21},
    {"Compressed Fragment", StatSource::Usage, 22},
    {"Texture2D Array", StatSource::Usage, 23},
    {"Other", StatSource::Usage, 0},
    {"Driver Module WSI", StatSource::Module, 0},
    {"Driver Module SCL", StatSource::Module, 2},
    {"Driver Module OSB", StatSource::Module, 3},
    {"Driver Module DEV", StatSource::Module, 4},
    {"Driver Module HWL", StatSource::Module, 5},
    {"Driver Module IOL", StatSource::Module, 6},
    {"System Memory Total", StatSource::None, 0},
    {"System Memory API", StatSource::None, 0},
    {"System Memory DEV", StatSource::None, 0},
    {"System Memory HWL", StatSource::None, 0},
    {"System Memory IOL", StatSource::None, 0},
    {"System Memory SCL", StatSource::None, 0},
};

// For reference: the blocks of both generations, and the events of the older generation's blocks, each at the
// position that selects it.
inline constexpr std::string_view kOlderBlockNames[] = {"RBBM", "VAP", "GA", "SU", "SC", "RS",
                                                        "TX",   "US",  "ZB", "FG", "CB"};
// Each position is a block number, so a unit with several instances has one entry for each: db0 is
// 23 and db1 is 24.
inline constexpr std::string_view kNewerBlockNames[] = {
    "cp",
    "grbm",
    "pa_su",
    "pa_sc",
    "vgt",
    "sq",
    "sq_ps",
    "sq_vs",
    "sq_gs",
    "sq_es",
    "spi",
    "sx",
    "smx",
    "td0",
    "td1",
    "td2",
    "td3",
    "ta0",
    "ta1",
    "ta2",
    "ta3",
    "tc",
    "vc",
    "db0",
    "db1",
    "db2",
    "db3",
    "mc_mcd_rd_a",
    "mc_mcd_rd_b",
    "mc_mcd_wr_a",
    "mc_mcd_wr_b",
    "mc_mcb_rd_gfx",
    "mc_mcb_rd_sys",
    "mc_mcb_rd_hdp",
    "mc_mcb_rd_pdma",
    "mc_mcb_rd_sem",
    "mc_mcb_wr_gfx",
    "mc_mcb_wr_sys",
    "mc_mcb_wr_hdp",
    "mc_mcb_wr_pdma",
    "mc_mcb_wr_sem",
    "cp_pipe_stats",
};
// A name lost or doubled would renumber the blocks behind it. The count catches that, but not two
// names that change places.
static_assert(std::size(kNewerBlockNames) == 42);

// kOlderRowEvents does not refer to this list, nor to the RS, SC, TX and FG lists, so the check at
// the end of the file does not notice a change in their order.
inline constexpr std::string_view kOlderGaEvents[] = {
    "OFF",
    "ON",
    "VERTEX_CNT",
    "PRIM_CNT",
    "REG_CNT",
    "POINT_CNT",
    "LINE_CNT",
    "TRI_CNT",
    "NULLV_CNT",
    "NULLP_CNT",
    "EMPTY_IN_VFIFO_CYCLES",
    "EMPTY_IN_PFIFO_CYCLES",
    "EMPTY_IN_RFIFO_CYCLES",
    "FULL_IN_VFIFO_CYCLES",
    "FULL_IN_PFIFO_CYCLES",
    "FULL_IN_RFIFO_CYCLES",
    "OUT_STALL_CYCLES",
    "SU_READY_CYCLES",
    "IDLE_CYCLES",
    "RBBM_SYNC_CNT",
    "INDEX_SYNC_CNT",
    "VALLOC_FULL_CNT",
    "VALLOC_MISSING_CNT",
    "BUBBLE_CNT",
};
// The two SU rows of the older set stand on positions 11 and 12; an entry added or dropped before
// them fails the check below.
inline constexpr std::string_view kOlderSuEvents[] = {
    "OFF",
    "ON",
    "PRIM_CNT",
    "REG_CNT",
    "POINT_CNT",
    "LINE_CNT",
    "TRI_CNT",
    "CULL_CNT",
    "REGION_ABORT_CNT",
    "IN_FIFO_FULL",
    "IN_FIFO_EMPTY",
    "OUT_FIFO_FULL",
    "OUT_FIFO_EMPTY",
    "SU_IDLE",
};
inline constexpr std::string_view kOlderRsEvents[] = {
    "OFF", "ON", "VAL", "VAL_STALL", "NVAL", "NVAL_STALL", "REG", "QUAD", "EQUAD",
};
inline constexpr std::string_view kOlderScEvents[] = {
    "ZERO",        "SU_1",       "SU_VLD",         "SU_REG",   "SU_PRIM", "SU_PCYCLE", "HF_FULL",
    "HF_1",        "MS_1",       "MS_TILE",        "MS_EMPTY", "MS_QUAD", "MS_SREG",   "MS_HZEMPTY",
    "MS_HZQUAD",   "TF_FULL",    "TF_1",           "SI_1",     "SI_QUAD", "SI_EMPTY",  "SI_PIXEL",
    "SI_TZEMPTY",  "SI_TZPIXEL", "SI_EOT",         "SM_1",     "SM_QUAD", "SM_EMPTY",  "SM_EOT",
    "SC_FOG_FULL", "SC_RS_FULL", "SC_RS_FOG_FULL", "SC_VLD",   "SC_1",
};
inline constexpr std::string_view kOlderTxEvents[] = {
    "OFF",
    "ON",
    "QUADS",
    "REGS",
    "LINE4",
    "MISS",
    "ACK",
    "LAT",
    "TX_IDLE",
    "TX_STALL",
    "TX_FMT_STALL",
    "TX_ANISO_STALL",
    "TX_LOD_STALL",
    "TX_VOL_STALL",
    "TX_TCOL_STALL",
    "TX_INVAL_STALL",
    "TX_ALIAS_STALL",
    "TX_AQFULL_STALL",
    "TX_QFULL_STALL",
    "TX_MREQ_STALL",
    "MC_STALL",
    "TX_ACOL_STALL",
    "US_STALL",
    "FIRST",
    "VORN_LAST",
    "MAGNIFIED",
    "MINIFIED",
    "4B",
    "8B",
    "16B",
    "32B",
    "64B",
    "128B",
    "MIP_NONE",
    "MIP_POINT",
    "MIP_LINEAR",
    "MIN_POINT",
    "MIN_LINEAR",
    "MIN_ANISO",
    "MAG_POINT",
    "MAG_LINEAR",
    "MAG_ANISO",
    "POS_LOD_BIAS",
    "ZER_LOD_BIAS",
    "NEG_LOD_BIAS",
    "POS_TRI_PERF",
    "ZER_TRI_PERF",
    "POS_ANISO_THRESH",
    "ZER_ANISO_THRESH",
    "ANISO_LOD",
    "NO_ANISO_LOD",
    "2D",
    "3D",
    "CUBE",
    "MACRO_TILED",
    "MACRO_LINEAR",
    "MICRO_TILED",
    "MICRO_TILED_SQ",
    "MICRO_LINEAR",
    "2SAMPLE",
    "4SAMPLE",
    "8SAMPLE",
    "16SAMPLE",
    "CACHE",
    "POS_ANISO_BIAS",
    "ZER_ANISO_BIAS",
    "ANISO_THRESH_MODE",
    "NO_ANISO_THRESH_MODE",
};
// Position 18 is ALU_INST_EXE and position 24 is TX_INST_EXE. The second is reported to the tool
// with TEX instead of TX, so the reported name cannot be used to search this list.
inline constexpr std::string_view kOlderUsEvents[] = {
    "ZERO",
    "ONE",
    "OUTP_WORDS",
    "OUTP_QUADS",
    "OUTP_VLD_NTRDY",
    "OUTP_NTVLD_RDY",
    "OUT_PHS_INP_STL",
    "US_FIFO_INP_STL",
    "W_FIFO_INP_STL",
    "INST_RAM_INP_STL",
    "TX_RAM_INP_STL",
    "TX_INP_STL",
    "GL_REG_INP_STL",
    "CNST_REG_INP_STL",
    "QD_BUF_REG_INP_STL",
    "TX_DATA_WD",
    "TX_DATA_VLD_NTRDY",
    "TX_DATA_NTVLD_RDY",
    "ALU_INST_EXE",
    "ALU_STALLS",
    "ALU_STL_NOP_BIT",
    "ALU_STL_OFIFO_NTRDY",
    "ALU_STL_WFIFO_NTRDY",
    "ALU_STL_NOINP",
    "TX_INST_EXE",
    "TEX_STALL",
    "TEX_STL_TX_NTRDY",
    "TEX_STL_NOINP",
    "ALU_OUP_NEG",
    "ALU_OUP_POS",
};
inline constexpr std::string_view kOlderFgEvents[] = {
    "OFF",       "ON",           "USFF_STALL",   "USFF_FULL",  "USFF_EMPTY", "US_VALID",   "USFF_VLD",
    "USFF_WAIT", "USFF_DONE",    "RDY_FOR_USFF", "SCFF_STALL", "SCFF_FULL",  "SCFF_EMPTY", "SC_VALID",
    "SCFF_VLD",  "RDY_FOR_SCFF", "ZBFF_STALL",   "ZBFF_FULL",  "ZBFF_EMPTY", "ZBFF_RDY",   "ZB_STALL",
    "FG_STALL",  "FG_IDLE",      "FG_VALID",     "FU2SC_RDY",  "FU2US_RDY",
};
// Position 0 is already a real event here, where the SU list starts with OFF and ON. Numbers
// therefore cannot be carried over from one block to another.
inline constexpr std::string_view kOlderZbEvents[] = {
    "Z_CACHE_MISS",
    "Z_CACHE_EVICTS",
    "Z_CACHE_FLUSH",
    "CACH_LNE_READS",
    "CACH_LINE_WRITES",
    "CACHE_LNE_RD_FST_FL",
    "PIX_PASS_Z_TST",
    "PIX_FAIL_Z_TST",
    "CYC_STALL_MEM",
    "FIRST",
    "VORN_LAST",
    "SC2TZ_STALL",
    "TZ2SC_STALL",
    "CYC_STALLED_MEM_READS",
    "CYC_STALLED_MEM_WRITES",
    "CACHE_ALIAS_STALL_CYC",
    "STENCIL_PIXELS",
    "HWPC_ZB",
};
// The UNUSED entries are needed as fillers: they hold positions 48 to 64, so that FOG stays at 65.
inline constexpr std::string_view kOlderCbEvents[] = {
    "CYC_COUNT",
    "CB_CACH_MISS",
    "CB_CACH_FLSH",
    "CB_CASH_EVICT",
    "CB_CACH_WRT_ALLOC",
    "BLND_WT_MEM",
    "QUADS",
    "NONZERO_MASK_QUAD",
    "DRAWN_QUADS",
    "MEM_READS",
    "STALL_MEM_READ_CYC",
    "MEM_WRT",
    "STALL_MEM_WRT_CYC",
    "ZERO_MSK_MEM_WRT",
    "UNPIPE_REG_WRT_STL",
    "DATA_FIFO_E2_STL",
    "ADD_FIFO_E2_STL",
    "OP_FIFO_CACHE_STL",
    "RD_CACHE_STL",
    "WRT_CACHE_STL",
    "OP_CNT_OP_FIFO_STL",
    "CACHE_ADD_FIFO_STL",
    "FULLY_COMP_TILES_WT",
    "PT_COMP_TILES_WT",
    "UNCOMP_TILES_WT",
    "FAST_CLEAR_TILES_RD",
    "FULL_COMP_TILES_RD",
    "PT_COMP_TILES_RD",
    "UNCOMP_TILES_RD",
    "FULL_TO_PT_COMP",
    "FULL_TO_UNCOMP",
    "PT_TO_UNCOMP",
    "PT_PIPE_REG_WT",
    "BUF_0_QUADS",
    "BUF_1_QUADS",
    "BUF_2_QUADS",
    "BUF_3_QUADS",
    "CB_STV_CYC",
    "UNPIPE_REG_WRITE",
    "BLEND_QUADS",
    "WRT_DT_FIFO_FL_STL",
    "FIRST",
    "VORN_LAST",
    "CACHE_MAX_MISS_STL",
    "CACHE_MISS_MISS_HIT_STL",
    "CACHE_MISS_MISS_STL",
    "CACHE_DEWRITEALLOC_STL",
    "CACHE_WRITE_ALLOC_OPT",
    "UNUSED0",
    "UNUSED1",
    "UNUSED2",
    "UNUSED3",
    "UNUSED4",
    "UNUSED5",
    "UNUSED6",
    "UNUSED7",
    "UNUSED8",
    "UNUSED9",
    "UNUSED10",
    "UNUSED11",
    "UNUSED12",
    "UNUSED13",
    "UNUSED14",
    "UNUSED15",
    "UNUSED16",
    "FOG",
};
// Four fillers at positions 30 to 33 keep VERTEX_REUSE_HITS at 34. The older set uses positions 8
// and 11, PRIM_VAP_A and PRIM_VAP_C.
inline constexpr std::string_view kOlderVapEvents[] = {
    "CLOCKS",
    "VF_BUSY",
    "VC_BUSY",
    "RBIU_BUSY",
    "TCL_BUSY",
    "VAP_BUSY",
    "TRAN_VC_MIU",
    "VERT_VAP_A",
    "PRIM_VAP_A",
    "PACKETS_VAP_A",
    "VERT_VAP_C",
    "PRIM_VAP_C",
    "PACKETS_VAP_C",
    "CLK_VC_FULL_NO_BP",
    "EVT_VC_FULL_NO_BP",
    "CLK_VC_FULL_NT_FULL",
    "FIRST",
    "VORN_LAST",
    "STALLED_GA_REG",
    "STALLED_GA_PRIM",
    "STALLED_GA_VERTEX",
    "STALLED_GA",
    "STALLS_RBBM",
    "STARVED",
    "PRIM_CLIPPED",
    "PRIM_CLIP_DISCARDED",
    "PRIM_CREATED",
    "CLIPPER_WAIT_VERT",
    "CLIPPER_IDLE",
    "CLIPPER_BUSY",
    "UNUSED0",
    "UNUSED1",
    "UNUSED2",
    "UNUSED3",
    "VERTEX_REUSE_HITS",
    "VF_STALLED_BY_CLIPPER",
    "VF_DW_REQUESTS",
    "VC_PREFETCH_REQUESTS",
    "VC_1GRANULE_REQUESTS",
    "VC_2GRANULE_REQUESTS",
    "VC_4GRANULE_REQUESTS",
    "VC_TAG_HITS",
    "VC_REQ_HITS",
    "VC_WAIT_TAG_FIFO",
    "VC_WAIT_REQ_FIFO",
    "VC_WAIT_LINE",
    "VC_LINE_STALLED",
    "VC_STALLED_BY_TCL",
    "TCL_STARVED",
    "VC_WAIT_TAG_AND_REQ_FIFO",
};
// The two RESERVED entries hold positions 4 and 6; without them 3D_BUSY would not be found at 9,
// where the older set selects it.
inline constexpr std::string_view kOlderRbbmEvents[] = {
    "CLOCKS",    "CP_CMDSTRM_BUSY", "CF_PIPE_BUSY", "VAP_BUSY", "RESERVED0", "PIXEL_PIPE_BUSY",
    "RESERVED1", "2D_BUSY",         "CPCF_BUSY",    "3D_BUSY",  "GUI_BUSY",  "CP_RBBM_INC",
};

/// The event that each row of the older set counts, in the list of its block.
struct RowEvent {
  // A view of the whole list, whose size also bounds the row's select.
  std::span<const std::string_view> events;
  // Spelt as in the list, without the block's prefix: OUT_FIFO_FULL for the row reported as
  // VORN_SU_OUT_FIFO_FULL.
  std::string_view event;
};

// Runs parallel to kFullOlderCounters: entry i belongs to row i, so a row added, removed or moved
// there needs the same change here.
inline constexpr RowEvent kOlderRowEvents[] = {
    {kOlderRbbmEvents, "CLOCKS"},       {kOlderRbbmEvents, "3D_BUSY"},   {kOlderSuEvents, "OUT_FIFO_FULL"},
    {kOlderSuEvents, "OUT_FIFO_EMPTY"}, {kOlderVapEvents, "PRIM_VAP_A"}, {kOlderVapEvents, "PRIM_VAP_C"},
    {kOlderCbEvents, "BLEND_QUADS"},    {kOlderCbEvents, "QUADS"},       {kOlderCbEvents, "DRAWN_QUADS"},
    {kOlderUsEvents, "ALU_INST_EXE"},   {kOlderUsEvents, "TX_INST_EXE"}, {kOlderZbEvents, "PIX_PASS_Z_TST"},
    {kOlderZbEvents, "PIX_FAIL_Z_TST"},
};

// Evaluated by the compiler, at no cost when running. It ties each bare select number to a written
// event: row 6 has select 39, the CB list has 66 entries, and entry 39 must read BLEND_QUADS.
static_assert([] {
  // Comes first because the loop uses one index for both tables.
  if (std::size(kOlderRowEvents) != std::size(kFullOlderCounters)) return false;
  for (size_t i = 0; i < std::size(kFullOlderCounters); ++i) {
    const auto& [events, event] = kOlderRowEvents[i];
    // The bound is tested ahead of the read, so a select beyond the list makes the check fail
    // without touching the list.
    if (kFullOlderCounters[i].select >= events.size() || events[kFullOlderCounters[i].select] != event) return false;
  }
  return true;
}());

}  // namespace vek::trace
