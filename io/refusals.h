// Which names a run may read a DEM from or write its image to, and why the
// others are refused: every name the converter opens is judged here.
#ifndef ORVELAN_IO_REFUSALS_H
#define ORVELAN_IO_REFUSALS_H

#include <cstddef>

#include "platform/system.h"

namespace file {

// Copies `name` into a stream's storage of kNameBytes; the reason when the
// storage is missing or the name does not fit (an empty name is kept then),
// else null.
const char* keep_name(char* to, const char* name, bool have_storage);

// Opens a DEM: a regular file, since a DEM is read twice from its start.
// The open file is locked for reading, so that no other conversion takes it
// for its output. The descriptor, or -1 and `why` says why.
int open_input(const char* name, sys::file_info& info, const char*& why);

// Opens an image's file unless it is one of the files in `keep`, a standard
// stream, a terminal, a device other than the null device, a directory, a
// FIFO without a reader, or a file another conversion is writing or
// reading. The open file is locked, and a regular file emptied. The
// descriptor, or -1 and `why` says why.
int open_output(const char* name, const sys::identity* keep, std::size_t keep_count, sys::file_info& info,
                const char*& why);

}  // namespace file

#endif
