// The grid store: tables of row references whose rows are separate byte
// arrays, created void (255) and released row by row.
#include <cstdlib>
#include <cstring>

#include "orvelan.h"

// Tables and rows come from malloc, whose failure is a null pointer in every
// build: a failed operator new, even the nothrow one, goes through the C++
// runtime's exception machinery, which a dynamically linked build may not
// have the memory for, and the run would die of an abort instead of saying
// that memory ran out.
unsigned char** orvelan::New_Table(int entries) {
    auto** table = static_cast<unsigned char**>(std::malloc(sizeof(unsigned char*) * static_cast<std::size_t>(entries)));
    if (table)
        for (int k = 0; k < entries; ++k) table[k] = nullptr;
    return table;
}

void orvelan::Make_Grid_Of_1500_Byte_Rows(unsigned char**& slot, std::int16_t last_row) {
    slot = New_Table(last_row + 1);
    if (!slot || !allocate(slot, last_row, limits::kRowBytes))
        failure = messages::no_grid_memory();
}

void orvelan::Make_Grid_Of_1501_Rows(unsigned char**& slot, std::int16_t profiles) {
    slot = New_Table(limits::kTableRows);
    if (!slot || !allocate2(slot, limits::kRowBytes, profiles))
        failure = messages::no_grid_memory();
}

void orvelan::Make_Import_Grids() {
    Make_Grid_Of_1500_Byte_Rows(raw_array, rows);
    if (failure) return;
    Make_Grid_Of_1501_Rows(processed_array, rows);
}

// Every cell starts void: the row shift of the edge repair, the lag stretch
// and the stitched grid read cells that no pass writes, and those must show
// as cells without elevation, never as leftover memory.
bool orvelan::allocate(unsigned char** tempArray, std::int16_t rows, std::int16_t columns) {
    for (int k = 0; k <= rows; ++k) {
        tempArray[k] = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(columns)));
        if (!tempArray[k]) return false;
        std::memset(tempArray[k], limits::kVoid, static_cast<std::size_t>(columns));
    }
    return true;
}

bool orvelan::allocate2(unsigned char** tempArray, std::int16_t columns, std::int16_t rows) {
    const std::size_t row_bytes = static_cast<std::size_t>(rows) + 1;
    for (int k = 0; k <= columns; ++k) {
        tempArray[k] = static_cast<unsigned char*>(std::malloc(row_bytes));
        if (!tempArray[k]) return false;
        std::memset(tempArray[k], limits::kVoid, row_bytes);
    }
    return true;
}

// The raw grid's table has the first file's `rows` + 1 entries.
void orvelan::de_allocate(unsigned char** tempArray) {
    for (int k = 0; k <= rows; ++k) std::free(tempArray[k]);
    std::free(tempArray);
}

void orvelan::de_allocate2(unsigned char** tempArray) {
    for (int k = 0; k <= limits::kRowBytes; ++k) std::free(tempArray[k]);
    std::free(tempArray);
}
