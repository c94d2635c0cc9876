/*
 * Works out what is offered for download for one file: its size, its digest and whether a gzip
 * copy takes its place. PrepareOffer reads the source once in blocks, feeding the same bytes to
 * the plain hash and, if asked, to a TGzipCopy. The copy grows under a temporary name and takes
 * its final name only if it turns out smaller. TPlainOffer gives the same figures for data that
 * arrives in pieces, without a copy.
 */
#include "publisher/Offer.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/FsPaths.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>
#include <zlib.h>

namespace tavik::publish {
namespace {

constexpr std::size_t BlockSize = 256 * 1024;

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// A gzip stream into a file beside the source, hashed as it is written; removed unless kept.
class TGzipCopy {
public:
    explicit TGzipCopy(const std::string& target) : FTarget(target), FPart(target + ".tavik-part") {
        // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of
        // its own.
        if (deflateInit2(&FStream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw Exception("zlib: cannot start compressing");
        FHeader.os = 3; // what gzip -n writes, whatever system this runs on
        deflateSetHeader(&FStream, &FHeader);
        FFile.reset(OpenCFile(FPart, "wb"));
        if (!FFile)
            Fail(errno);
    }
    ~TGzipCopy() {
        deflateEnd(&FStream);
        // Closed before the removal, since Windows does not normally delete a file that is still
        // open.
        FFile.reset();
        if (!FKept) {
            std::error_code error;
            std::filesystem::remove(FsPath(FPart), error);
        }
    }
    TGzipCopy(const TGzipCopy&) = delete;
    TGzipCopy& operator=(const TGzipCopy&) = delete;

    void Add(const char* data, std::size_t size, bool last) {
        FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        FStream.avail_in = static_cast<uInt>(size);
        int status = Z_OK;
        // A full output buffer may mean that more is waiting, so deflate runs again. On the last
        // block the loop goes on until the stream's end is reported, which also completes the gzip
        // trailer when size is 0.
        do {
            FStream.next_out = FOut.data();
            FStream.avail_out = static_cast<uInt>(FOut.size());
            status = deflate(&FStream, last ? Z_FINISH : Z_NO_FLUSH);
            const std::size_t produced = FOut.size() - FStream.avail_out;
            if (std::fwrite(FOut.data(), 1, produced, FFile.get()) != produced)
                Fail(errno);
            FHash.Update(FOut.data(), produced);
            FSize += produced;
        } while (FStream.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    uint64_t Size() const { return FSize; }
    TSha256Digest Digest() { return FHash.Final(); }
    // Closes the copy and puts it in place of any older one.
    void Keep() {
        // release() hands the file over so that the destructor does not close it twice. Closing
        // flushes buffered bytes, so a full disk may show up only here.
        if (std::fclose(FFile.release()) != 0)
            Fail(errno);
        std::error_code error;
        std::filesystem::rename(FsPath(FPart), FsPath(FTarget), error);
        if (error)
            Fail(error.value());
        // Set only after the rename succeeded; on any earlier failure the destructor still removes
        // the part file.
        FKept = true;
    }

private:
    [[noreturn]] void Fail(int error) {
        throw EFCreateError("Cannot create file \"" + FTarget + "\". " + SysErrorMessage(error));
    }

    std::string FTarget, FPart;
    z_stream FStream{};
    gz_header FHeader{};
    TFile FFile;
    std::vector<Bytef> FOut = std::vector<Bytef>(BlockSize);
    TSha256 FHash;
    uint64_t FSize = 0;
    bool FKept = false;
};

} // namespace

TOffer PrepareOffer(const std::string& nativePath, bool gzip, const std::string& copyPath) {
    const TFile file(OpenCFile(nativePath, "rb"));
    if (!file)
        throw EFOpenError("Cannot open file \"" + nativePath + "\". " + SysErrorMessage(errno));
    // Created after the source has been opened, so a source that cannot be opened leaves no part
    // file behind.
    std::unique_ptr<TGzipCopy> copy = gzip ? std::make_unique<TGzipCopy>(copyPath) : nullptr;
    TSha256 hash;
    // One block for every file of a run: a fresh one per file would cost more than hashing small files.
    static thread_local std::vector<char> block(BlockSize);
    TOffer offer;
    for (bool first = true;; first = false) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (std::ferror(file.get()))
            throw Exception("Cannot read file \"" + nativePath + "\".");
        if (first)
            offer.MaybeImage = n >= 2 && block[0] == 'M' && block[1] == 'Z';
        hash.Update(block.data(), n);
        offer.Size += n;
        // A short block ends the file. A file of exactly 262144 bytes fills one block, and the
        // next read of 0 bytes then finishes the hash and the gzip stream.
        const bool last = n < block.size();
        if (copy)
            copy->Add(block.data(), n, last);
        if (last)
            break;
    }
    offer.Digest = hash.Final();
    offer.PlainSize = offer.Size;
    offer.PlainDigest = offer.Digest;
    // The copy must be strictly smaller. Otherwise it is never kept, its part file goes when copy
    // is destroyed, and the offer stays the plain file.
    if (copy && copy->Size() < offer.Size) {
        offer.Size = copy->Size();
        offer.Digest = copy->Digest();
        offer.Compressed = true;
        copy->Keep();
    }
    return offer;
}

void TPlainOffer::Add(const uint8_t* data, std::size_t size) {
    // Size 0 means that no bytes have come yet, so the first piece that is not empty must hold
    // both letters for the mark to be seen.
    if (FOffer.Size == 0)
        FOffer.MaybeImage = size >= 2 && data[0] == 'M' && data[1] == 'Z';
    FHash.Update(reinterpret_cast<const char*>(data), size);
    FOffer.Size += size;
}

// Call it once, after the last Add. Offered and plain figures are equal, as nothing is compressed
// here.
TOffer TPlainOffer::Finish() {
    FOffer.Digest = FHash.Final();
    FOffer.PlainSize = FOffer.Size;
    FOffer.PlainDigest = FOffer.Digest;
    return FOffer;
}

} // namespace tavik::publish
