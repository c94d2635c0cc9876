// The standard streams are byte streams here: UTF-8 goes out as it is.
#include "platform/ConsoleStream.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <cerrno>
#include <unistd.h>

namespace tavik {
namespace {

// Borrows the descriptor: there is no destructor that closes it, so standard output and error stay
// open after a sink is gone.
class TFdSink : public TStdSink {
public:
    explicit TFdSink(int fd) : FFd(fd) {}
    std::size_t Write(const char* data, std::size_t size, bool) override {
        // write may take only part of the data, as a pipe can; of 10 bytes with 4 taken, the next
        // round sends the 6 from data + 4.
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = write(FFd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw Exception("Cannot write to the standard stream. " + SysErrorMessage(errno));
            done += static_cast<std::size_t>(n);
        }
        return size;
    }

private:
    int FFd;
};

} // namespace

std::unique_ptr<TStdSink> OpenStdSink(TStdStream which) {
    return std::make_unique<TFdSink>(which == TStdStream::Error ? STDERR_FILENO : STDOUT_FILENO);
}

} // namespace tavik
