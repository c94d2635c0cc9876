// Standard output and standard error for the program's UTF-8 text. A Windows console takes text through its
// wide call, so names outside its code page show as they are; a pipe or a file, and either stream on other
// systems, gets the UTF-8 bytes unchanged.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace tavik {

enum class TStdStream { Output, Error };

// Where buffered text goes; each OS folder makes one for a standard stream.
class TStdSink {
public:
    virtual ~TStdSink() = default;
    // Writes the text and returns how many of its first bytes were taken (the rest comes again with what
    // follows): a console takes whole characters only, unless last. Throws Exception when writing fails.
    virtual std::size_t Write(const char* data, std::size_t size, bool last) = 0;
};

// The sink for the process's standard stream which.
std::unique_ptr<TStdSink> OpenStdSink(TStdStream which);

class TConsoleBuffer : public std::streambuf {
public:
    explicit TConsoleBuffer(std::unique_ptr<TStdSink> sink);
    ~TConsoleBuffer() override; // writes what is left

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool Drain(bool last);

    std::unique_ptr<TStdSink> FSink;
    std::vector<char> FBuffer;
};

// A standard stream as an std::ostream; the error stream writes at every insertion, as std::cerr does.
// A failed write sets badbit.
class TConsoleStream : public std::ostream {
public:
    explicit TConsoleStream(TStdStream which);

private:
    TConsoleBuffer FBuffer;
};

} // namespace tavik
