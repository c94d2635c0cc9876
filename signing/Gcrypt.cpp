#include "signing/Gcrypt.h"

#include "platform/Errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tavik::gcrypt {
namespace {

// The library's own messages go to standard error as they would without a handler, but for one: on Windows
// its random pool notes on standard error that the disk statistics are off ("you should run 'diskperf -y'"),
// which nobody using our programs can or needs to act on.
void Log(void*, int, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    if (std::strstr(text, "diskperf"))
        return;
    std::fputs(text, stderr);
}

} // namespace

void Initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_set_log_handler(Log, nullptr);
        if (!gcry_check_version(GCRYPT_VERSION))
            throw Exception("The cryptography library is older than the one this program was built with.");
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

void Fail(const std::string& what, gcry_error_t error) {
    throw Exception(what + ": " + gcry_strerror(error));
}

std::string TSexp::Token(const char* token) const {
    const TSexp found(FSexp ? gcry_sexp_find_token(FSexp, token, 0) : nullptr);
    if (!found.Get())
        return {};
    std::size_t length = 0;
    const char* data = gcry_sexp_nth_data(found.Get(), 1, &length);
    return data ? std::string(data, length) : std::string();
}

} // namespace tavik::gcrypt
