/*
 * Reads, writes and checks the signature that closes a text. Reading, stripping and signing share
 * one way to find the last line, so the prefix that ReadSignatureLine returns in Signed is the
 * same run of bytes that SignText digested, its final line end included. Reading judges form
 * alone; whether the signature matches a key is settled by a separate VerifyCovered call on Signed
 * and Signature. The views handed out point into the caller's text, which must outlive them.
 */
#include "signing/SignatureLine.h"

#include "signing/Base64.h"
#include "signing/Gcrypt.h"

#include <cstring>

namespace tavik {
namespace {

const std::string_view Marker = ";signature";
const std::string_view Scheme = ";signature ed25519 ";

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// Whether the line, read as the ini dialect reads it (controls and blanks stripped), is a signature line.
bool IsSignatureLine(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32)
        ++start;
    // A prefix test, so a last line starting ";signatures" counts too and is refused as malformed
    // rather than reported as missing. On a blank line start equals the size, for which substr
    // still gives an empty view.
    return line.substr(start, Marker.size()) == Marker;
}

// Where the last line of text starts, with one final line end ignored; end receives where it ends.
std::size_t LastLineStart(std::string_view text, std::size_t& end) {
    end = text.size();
    // Two separate tests take off LF, CR or CR LF, but not two line ends: in "a\n\n" both end and
    // start become 2, so the last line is empty.
    if (end > 0 && text[end - 1] == '\n')
        --end;
    if (end > 0 && text[end - 1] == '\r')
        --end;
    std::size_t start = end;
    while (start > 0 && !IsLineBreak(text[start - 1]))
        --start;
    return start;
}

bool ContainsSignatureLine(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && !IsLineBreak(text[end]))
            ++end;
        if (IsSignatureLine(text.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

bool IsLowerHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// ";signature ed25519 <id> <base64>" exactly, single blanks.
bool ParseLine(std::string_view line, TSignatureLine& result) {
    if (line.substr(0, Scheme.size()) != Scheme)
        return false;
    line.remove_prefix(Scheme.size());
    const std::size_t blank = line.find(' ');
    // Also catches a missing blank, since npos is not 16; blank + 1 is therefore within range
    // below.
    if (blank != 16 || !IsLowerHex(line.substr(0, 16)))
        return false;
    const std::optional<std::string> signature = Base64Decode(line.substr(blank + 1));
    if (!signature || signature->size() != result.Signature.size())
        return false;
    // Written after every check has passed, so a malformed line leaves KeyId empty and Signature
    // at its initial value.
    result.KeyId = std::string(line.substr(0, 16));
    std::memcpy(result.Signature.data(), signature->data(), result.Signature.size());
    return true;
}

// The line end the text uses first; CR LF for a text without any.
std::string LineEndOf(std::string_view text) {
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos)
        return "\r\n";
    if (text[at] == '\r' && text.substr(at, 2) != "\r\n")
        return "\r";
    return text[at] == '\r' ? "\r\n" : "\n";
}

} // namespace

TSignatureLine ReadSignatureLine(std::string_view text) {
    TSignatureLine result;
    std::size_t end = 0;
    const std::size_t start = LastLineStart(text, end);
    const std::string_view before = text.substr(0, start);
    if (!IsSignatureLine(text.substr(start, end - start))) {
        result.State =
            ContainsSignatureLine(text) ? TSignatureLineState::slNotLast : TSignatureLineState::slMissing;
        return result;
    }
    // Tested before the form, so two signature lines give slDoubled even when the last one is
    // malformed.
    if (ContainsSignatureLine(before))
        result.State = TSignatureLineState::slDoubled;
    else if (!ParseLine(text.substr(start, end - start), result))
        result.State = TSignatureLineState::slMalformed;
    else
        result.State = TSignatureLineState::slFound;
    if (result.State == TSignatureLineState::slFound)
        result.Signed = before;
    return result;
}

std::string SignText(std::string_view text, const TKeyPair& key) {
    std::string body(WithoutSignatureLine(text));
    // Looked up once the old signature line is gone, so a text that held nothing but that line
    // gets CR LF whatever ended it.
    const std::string lineEnd = LineEndOf(body);
    if (!body.empty() && !IsLineBreak(body.back()))
        body += lineEnd;
    // The digest must follow the added line end, because a reader counts it among the covered
    // bytes.
    const TSignature signature = Sign(key, SignedDigest(body));
    const std::string_view raw(reinterpret_cast<const char*>(signature.data()), signature.size());
    return body + std::string(Scheme) + KeyId(key.Public) + " " + Base64Encode(raw) + lineEnd;
}

std::string SignedDigest(std::string_view covered) {
    gcrypt::Initialise();
    std::string digest(64, '\0');
    gcry_md_hash_buffer(GCRY_MD_SHA512, digest.data(), covered.data(), covered.size());
    return digest;
}

bool VerifyCovered(const TPublicKey& key, std::string_view covered, const TSignature& signature) {
    return Verify(key, SignedDigest(covered), signature);
}

std::string_view WithoutSignatureLine(std::string_view text) {
    std::size_t end = 0;
    const std::size_t start = LastLineStart(text, end);
    return IsSignatureLine(text.substr(start, end - start)) ? text.substr(0, start) : text;
}

} // namespace tavik
