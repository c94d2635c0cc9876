// What the signing sources share about libgcrypt: its one-time set-up and an owner of an S-expression.
#pragma once

#include <gcrypt.h>

#include <string>

namespace tavik::gcrypt {

// Initialises the library once (no secure memory: nothing here needs locked pages); safe to call often.
void Initialise();

// Throws Exception with what and the library's text for error.
[[noreturn]] void Fail(const std::string& what, gcry_error_t error);

class TSexp {
public:
    TSexp() = default;
    explicit TSexp(gcry_sexp_t sexp) : FSexp(sexp) {}
    ~TSexp() { gcry_sexp_release(FSexp); }
    TSexp(const TSexp&) = delete;
    TSexp& operator=(const TSexp&) = delete;
    TSexp(TSexp&& other) noexcept : FSexp(other.FSexp) { other.FSexp = nullptr; }

    gcry_sexp_t Get() const { return FSexp; }
    gcry_sexp_t* Out() { return &FSexp; }
    // The data of the first sub-list named token, e.g. the 32 bytes of "(q ...)"; empty when missing.
    std::string Token(const char* token) const;

private:
    gcry_sexp_t FSexp = nullptr;
};

} // namespace tavik::gcrypt
