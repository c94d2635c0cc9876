/*
 * Holds the arithmetic of a staged rollout and the rule for channel names. Percentages are whole
 * hundredths throughout, so parsing, formatting and the bucket comparison need no floating point.
 * The functions keep no state, and the same install id and serial give the same answer on each
 * call.
 */
#include "signing/Rollout.h"

#include "signing/Sha256.h"

namespace tavik {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<uint32_t> ParsePercent(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Refuses ".5" and "5." alike. Three whole digits at most keep the sum below 100000, so it
    // cannot overflow before the range check.
    if (whole.empty() || whole.size() > 3 || (dot != std::string_view::npos && fraction.empty()) ||
        fraction.size() > 2)
        return std::nullopt;
    uint32_t hundredths = 0;
    for (const char c : whole) {
        if (!IsDigit(c))
            return std::nullopt;
        hundredths = hundredths * 10 + static_cast<uint32_t>(c - '0');
    }
    hundredths *= 100;
    // Runs twice even for a short fraction, so a missing digit counts as 0: "12.5" gives 1200 + 50
    // + 0 = 1250, while "12.05" gives 1205.
    for (std::size_t i = 0; i < 2; ++i) {
        if (i < fraction.size() && !IsDigit(fraction[i]))
            return std::nullopt;
        const uint32_t digit = i < fraction.size() ? static_cast<uint32_t>(fraction[i] - '0') : 0;
        hundredths += digit * (i == 0 ? 10 : 1);
    }
    if (hundredths > FullRollout)
        return std::nullopt;
    return hundredths;
}

std::string FormatPercent(uint32_t hundredths) {
    // Needs the padding below: 1205 leaves 5, which must become "12.05" and not "12.5".
    const std::string cents = std::to_string(hundredths % 100);
    return std::to_string(hundredths / 100) + "." + (cents.size() < 2 ? "0" : "") + cents;
}

uint32_t RolloutBucket(const TInstallId& id, uint64_t serial) {
    std::array<uint8_t, 24> input{};
    for (std::size_t i = 0; i < id.size(); ++i)
        input[i] = id[i];
    // Shifts of 56 down to 0 put the highest byte first whatever the machine's byte order, so
    // every platform computes the same bucket.
    for (std::size_t i = 0; i < 8; ++i)
        input[16 + i] = static_cast<uint8_t>(serial >> (8 * (7 - i)));
    const TSha256Digest digest =
        Sha256(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i)
        head = (head << 8) | digest[i];
    return static_cast<uint32_t>(head % FullRollout);
}

bool InRollout(const TInstallId& id, uint64_t serial, uint32_t hundredths) {
    return RolloutBucket(id, serial) < hundredths;
}

std::string ChannelNameProblem(std::string_view name) {
    if (name.empty() || name.size() > 32)
        return "A channel name has 1 to 32 characters: \"" + std::string(name) + "\"";
    // Compares character ranges directly, so the locale has no say and the bytes of non-ASCII
    // letters are refused.
    for (const char c : name)
        if (!IsDigit(c) && !(c >= 'a' && c <= 'z') && c != '-')
            return "A channel name holds only lower-case letters, digits and \"-\": \"" + std::string(name) +
                   "\"";
    return {};
}

} // namespace tavik
