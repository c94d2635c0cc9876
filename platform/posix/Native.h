// What the neutral handle types hold on this OS.
#pragma once

#include "platform/FileTimes.h"
#include "platform/Files.h"

#include <sys/types.h>

namespace tavik {

struct TDirectoryHandle::TNative {
    int Fd = -1; // opened with O_PATH; -1 when the directory could not be opened
};

// Sets the last-write time of an open file; false when the value is no valid date-time or the call fails.
bool FileSetDate(int fd, TDosDateTime value);

// Gives the first length bytes of an open file their blocks on the disk (the size stays as it is), so
// writing them cannot run out of space half-way. 0, also where the file system cannot reserve; else
// the errno (ENOSPC when they do not fit).
int ReserveFileSpace(int fd, off_t length);

} // namespace tavik
