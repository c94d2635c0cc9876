// SHA-256 of bytes, of a stream of blocks and of a file; digests as lower-case hex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct gcry_md_handle;

namespace tavik {

using TSha256Digest = std::array<uint8_t, 32>;

// An incremental hash: Update any number of times, then Final once.
class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Update(const void* data, std::size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    TSha256Digest Final();
    // Starts again as if just made.
    void Reset();

private:
    gcry_md_handle* FHandle = nullptr;
};

TSha256Digest Sha256(std::string_view bytes);
// The digest of a whole file and its length, read in large blocks; progress, when given, hears the bytes
// read so far after each block. Throws EFOpenError "Cannot open file \"%s\". %s" when it cannot be opened
// and Exception "Cannot read file \"%s\". %s" when a read fails.
TSha256Digest Sha256OfFile(const std::string& nativePath, uint64_t* size = nullptr,
                           const std::function<void(uint64_t)>& progress = nullptr);

// Lower-case hex of any bytes.
std::string ToHex(const uint8_t* data, std::size_t size);
inline std::string ToHex(const TSha256Digest& digest) {
    return ToHex(digest.data(), digest.size());
}
// Exactly 64 hex digits (either case) as a digest; std::nullopt for anything else.
std::optional<TSha256Digest> DigestFromHex(std::string_view hex);

} // namespace tavik
