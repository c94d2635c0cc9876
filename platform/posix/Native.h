// What the neutral handle types hold on this OS.
#pragma once

#include "platform/FileTimes.h"
#include "platform/Files.h"

namespace tavik {

struct TDirectoryHandle::TNative {
    int Fd = -1; // opened with O_PATH; -1 when the directory could not be opened
};

// Sets the last-write time of an open file; false when the value is no valid date-time or the call fails.
bool FileSetDate(int fd, TDosDateTime value);

} // namespace tavik
