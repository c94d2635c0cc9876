// Where a program without a console window writes its standard output and error.
#pragma once

#include <cstdio>

namespace tavik {

struct TStandardStreams {
    std::FILE* Output;
    std::FILE* Error;
};

// The streams to write to: the pipes or files the starter handed over, else the console the program was
// started from, if any (else the process's own streams, which then go nowhere). Bytes are written as they
// are, without line-end translation. Connects once; later calls return the same streams.
TStandardStreams ConnectStandardOutput();

} // namespace tavik
