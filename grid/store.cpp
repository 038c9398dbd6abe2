// The grid store: tables of row references whose rows lie side by side in one
// stretch of address space per grid, and the void fill of the rows a run reads.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "orvelan.h"
#include "platform/system.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVELAN_ROW_GAPS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVELAN_ROW_GAPS 1
#endif
#endif
#ifdef ORVELAN_ROW_GAPS
#include <sanitizer/asan_interface.h>
#endif

namespace {

// In the sanitizer build each row is followed by a poisoned gap, so that a
// pass that runs past a row's end is caught there, as it would be at the end
// of a heap block of its own.
#ifdef ORVELAN_ROW_GAPS
constexpr std::size_t kRowGap = 16;
#else
constexpr std::size_t kRowGap = 0;
#endif

// Kept in front of a table's entries: where its rows lie and how far apart.
struct table_head {
    unsigned char* base;
    std::size_t bytes;
    std::size_t row_bytes;
};

// The head occupies whole entries, so that the entries stay aligned.
constexpr std::size_t kHeadEntries = (sizeof(table_head) + sizeof(unsigned char*) - 1) / sizeof(unsigned char*);

table_head& head_of(unsigned char** table) { return *reinterpret_cast<table_head*>(table - kHeadEntries); }

// Huge pages for space of at least half of one (2 MiB on Linux): smaller
// space would hold more memory than it uses.
constexpr std::size_t kHugePagesFrom = std::size_t(1) << 20;

std::size_t space_for(std::size_t row_count, std::size_t row_bytes) { return row_count * (row_bytes + kRowGap); }

void unpoison(unsigned char* base, std::size_t bytes) {
#ifdef ORVELAN_ROW_GAPS
    ASAN_UNPOISON_MEMORY_REGION(base, bytes);
#else
    (void)base;
    (void)bytes;
#endif
}

void poison_gap(unsigned char* after_row) {
#ifdef ORVELAN_ROW_GAPS
    ASAN_POISON_MEMORY_REGION(after_row, kRowGap);
#else
    (void)after_row;
#endif
}

}  // namespace

// Tables come from malloc, whose failure is a null pointer in every build: a
// failed operator new, even the nothrow one, goes through the C++ runtime's
// exception machinery, which a dynamically linked build may not have the
// memory for, and the run would die of an abort instead of saying that memory
// ran out.
unsigned char** orvelan::New_Table(int entries) {
    const std::size_t count = kHeadEntries + static_cast<std::size_t>(entries);
    auto** block = static_cast<unsigned char**>(std::malloc(sizeof(unsigned char*) * count));
    if (!block) return nullptr;
    new (block) table_head{nullptr, 0, 0};
    unsigned char** table = block + kHeadEntries;
    for (int k = 0; k < entries; ++k) table[k] = nullptr;
    return table;
}

// Rows 0 to `last_row` of `row_bytes` each, one after another from the start
// of the grid's space: the space a released raw grid left, when it is large
// enough and meant for a grid of this row length (its pages are already
// there), else new space of `reserve` bytes, laid out for huge pages when
// the grid itself (`own` bytes) is one of the import grids and large enough
// to use them.
bool orvelan::Lay_Out_Rows(unsigned char** table, int last_row, std::size_t row_bytes, std::size_t own,
                           std::size_t reserve) {
    table_head& head = head_of(table);
    const bool meant_for = !raw_space_for_stitch || row_bytes == limits::kRowBytes;
    if (spare_space && spare_bytes >= reserve && meant_for) {
        head.base = spare_space;
        head.bytes = spare_bytes;
        spare_space = nullptr;
        spare_bytes = 0;
    } else {
        head.bytes = reserve;
        head.base = sys::reserve_space(head.bytes, filled_whole && own >= kHugePagesFrom);
        if (!head.base) return false;
    }
    head.row_bytes = row_bytes;
    unpoison(head.base, head.bytes);
    for (int k = 0; k <= last_row; ++k) {
        table[k] = head.base + static_cast<std::size_t>(k) * (row_bytes + kRowGap);
        poison_gap(table[k] + row_bytes);
    }
    return true;
}

// The space of `rows` + 1 rows of `columns` bytes has room for its transpose
// too, `columns` + 1 rows of `rows` + 1 bytes, for the image-ordered grid that
// takes the raw grid's space in mode 1; in a stitch it has room for the
// stitched grid, which takes it there.
bool orvelan::allocate(unsigned char** tempArray, std::int16_t rows, std::int16_t columns) {
    const std::size_t row_count = static_cast<std::size_t>(rows) + 1;
    const std::size_t row_bytes = static_cast<std::size_t>(columns);
    const std::size_t own = space_for(row_count, row_bytes);
    std::size_t reserve = std::max(own, space_for(row_bytes + 1, row_count));
    if (raw_space_for_stitch) {
        const std::size_t stitched = limits::kTableRows;
        reserve = std::max(reserve, std::max(space_for(stitched, limits::kRowBytes), space_for(limits::kRowBytes + 1, stitched)));
    }
    return Lay_Out_Rows(tempArray, rows, row_bytes, own, reserve);
}

bool orvelan::allocate2(unsigned char** tempArray, std::int16_t columns, std::int16_t rows) {
    const std::size_t row_bytes = static_cast<std::size_t>(rows) + 1;
    const std::size_t own = space_for(static_cast<std::size_t>(columns) + 1, row_bytes);
    return Lay_Out_Rows(tempArray, columns, row_bytes, own, own);
}

void orvelan::Void_Rows(unsigned char** tempArray, int first, int last) {
    const std::size_t row_bytes = head_of(tempArray).row_bytes;
    for (int k = first; k <= last; ++k) std::memset(tempArray[k], limits::kVoid, row_bytes);
}

void orvelan::Make_Grid_Of_1500_Byte_Rows(unsigned char**& slot, std::int16_t last_row, int void_rows) {
    slot = New_Table(last_row + 1);
    if (!slot || !allocate(slot, last_row, limits::kRowBytes)) {
        failure = messages::no_grid_memory();
        return;
    }
    Void_Rows(slot, 0, void_rows);
}

void orvelan::Make_Grid_Of_1501_Rows(unsigned char**& slot, std::int16_t profiles, int void_rows) {
    slot = New_Table(limits::kTableRows);
    if (!slot || !allocate2(slot, limits::kRowBytes, profiles)) {
        failure = messages::no_grid_memory();
        return;
    }
    Void_Rows(slot, 0, void_rows);
}

// The reflection writes rows 1 to `longest` from column 1 on; the repair
// also reads column 0 of each row (a stretch's lead end) and the row after
// the last sample position (the row it moves down when it drops the first).
void orvelan::Make_Stitch_Image_Grid(unsigned char**& slot, std::int16_t profiles, std::int16_t longest) {
    Make_Grid_Of_1501_Rows(slot, profiles, longest + 1);
}

// The import writes every raw cell that the rotation reads, and the rotation
// every processed cell that the reflection reads: neither grid needs a fill.
// The raw grid is filled in every row, so that huge pages there are used, not
// only held, and it has them at once. The processed grid is filled only in
// its rows up to the longest profile, known after the measuring pass: see
// Fit_Processed_Grid_Pages. The grids made later fill fewer of their rows (a
// stitch's first), or take the raw grid's space.
void orvelan::Make_Import_Grids() {
    filled_whole = true;
    Make_Grid_Of_1500_Byte_Rows(raw_array, rows, kNoVoidRows);
    if (!failure) {
        const table_head& raw = head_of(raw_array);
        sys::use_huge_pages(raw.base, raw.bytes, space_for(static_cast<std::size_t>(rows) + 1, raw.row_bytes));
        Make_Grid_Of_1501_Rows(processed_array, rows, kNoVoidRows);
    }
    filled_whole = false;
}

// The rotation writes rows 0 to `longest` of the processed grid: huge pages
// only when those rows alone are large enough to use them, so that many
// short profiles do not cost a whole huge page for a few rows.
void orvelan::Fit_Processed_Grid_Pages(std::int16_t longest) {
    const table_head& head = head_of(processed_array);
    const std::size_t used = space_for(static_cast<std::size_t>(longest) + 1, head.row_bytes);
    if (used >= kHugePagesFrom) sys::use_huge_pages(head.base, head.bytes, used);
}

// The raw grid's space is kept for the image-ordered grid made next; another
// grid's space goes back to the system at once.
void orvelan::de_allocate(unsigned char** tempArray) {
    table_head& head = head_of(tempArray);
    if (head.base && !spare_space) {
        spare_space = head.base;
        spare_bytes = head.bytes;
        head.base = nullptr;
    }
    de_allocate2(tempArray);
}

void orvelan::de_allocate2(unsigned char** tempArray) {
    table_head& head = head_of(tempArray);
    if (head.base) {
        unpoison(head.base, head.bytes);
        sys::release_space(head.base, head.bytes);
    }
    head.~table_head();
    std::free(tempArray - kHeadEntries);
}

void orvelan::Release_Spare_Space() {
    if (!spare_space) return;
    unpoison(spare_space, spare_bytes);
    sys::release_space(spare_space, spare_bytes);
    spare_space = nullptr;
    spare_bytes = 0;
}
