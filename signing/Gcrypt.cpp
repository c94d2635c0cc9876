#include "signing/Gcrypt.h"

#include "platform/Errors.h"

#include <mutex>

namespace tavik::gcrypt {

void Initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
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
