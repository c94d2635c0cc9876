#include "signing/Sha256.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/HexDigits.h"
#include "signing/Gcrypt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tavik {
namespace {

constexpr std::size_t ReadBlockSize = 256 * 1024;

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

TSha256::TSha256() {
    gcrypt::Initialise();
    if (const gcry_error_t error = gcry_md_open(&FHandle, GCRY_MD_SHA256, 0))
        gcrypt::Fail("SHA-256", error);
}

TSha256::~TSha256() {
    gcry_md_close(FHandle);
}

void TSha256::Update(const void* data, std::size_t size) {
    gcry_md_write(FHandle, data, size);
}

TSha256Digest TSha256::Final() {
    TSha256Digest digest;
    std::memcpy(digest.data(), gcry_md_read(FHandle, GCRY_MD_SHA256), digest.size());
    return digest;
}

TSha256Digest Sha256(std::string_view bytes) {
    TSha256Digest digest;
    gcrypt::Initialise();
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
    return digest;
}

TSha256Digest Sha256OfFile(const std::string& nativePath, uint64_t* size,
                           const std::function<void(uint64_t)>& progress) {
    const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(nativePath.c_str(), "rb"));
    if (!file)
        throw EFOpenError("Cannot open file \"" + nativePath + "\". " + SysErrorMessage(errno));
    TSha256 hash;
    std::vector<char> block(ReadBlockSize);
    uint64_t total = 0;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
        hash.Update(block.data(), n);
        total += n;
        if (progress)
            progress(total);
        if (n < block.size())
            break;
    }
    if (std::ferror(file.get()))
        throw Exception("Cannot read file \"" + nativePath + "\".");
    if (size)
        *size = total;
    return hash.Final();
}

std::string ToHex(const uint8_t* data, std::size_t size) {
    static const char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex.push_back(Digits[data[i] >> 4]);
        hex.push_back(Digits[data[i] & 15]);
    }
    return hex;
}

std::optional<TSha256Digest> DigestFromHex(std::string_view hex) {
    TSha256Digest digest;
    if (hex.size() != digest.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = HexDigitValue(hex[2 * i]), low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return digest;
}

} // namespace tavik
