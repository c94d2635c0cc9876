#include "signing/Sha256.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/HexDigits.h"
#include "platform/InputFile.h"
#include "signing/Gcrypt.h"

#include <cstring>
#include <memory>

namespace tavik {
namespace {

constexpr std::size_t ReadBlockSize = 256 * 1024;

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

void TSha256::Reset() {
    gcry_md_reset(FHandle);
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
    // One hash handle and one block per thread, reused from file to file: a scan of many small files
    // otherwise pays for a fresh handle and fresh block pages with every file.
    struct TReader {
        TSha256 Hash;
        std::unique_ptr<char[]> Block = std::make_unique<char[]>(ReadBlockSize);
    };
    thread_local TReader reader;
    TInputFile file(nativePath);
    reader.Hash.Reset();
    uint64_t total = 0;
    for (;;) {
        const std::size_t n = file.Read(reader.Block.get(), ReadBlockSize);
        if (n == 0)
            break;
        reader.Hash.Update(reader.Block.get(), n);
        total += n;
        if (progress)
            progress(total);
        // A regular file that has given all it had when opened is at its end; one more read would only
        // say so.
        if (n < ReadBlockSize && total >= file.Size())
            break;
    }
    if (size)
        *size = total;
    return reader.Hash.Final();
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
