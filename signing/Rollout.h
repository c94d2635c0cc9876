// The release operations' rules that the publisher writes and the client decides by: a staged rollout's
// percentage, the bucket of a player, and a channel's name. Pure logic, no files, no network.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

// The signed manifest's sections that only programs with keys read (keyless and older clients never look
// them up, so they take the newest release as ever).
// [Mirrors]: "N=URL", N = 1, 2, ...: other base URLs that hold the same upload folder as BaseURL.
constexpr const char* MirrorsSectionName = "Mirrors";
// [Rollout]: Percent=P (FormatPercent), FallbackURL= the previous release's signed manifest kept for good,
// FallbackSize= its bytes, FallbackSHA256= their SHA-256 in hex. A player out of the rollout acts on that
// manifest instead.
constexpr const char* RolloutSectionName = "Rollout";
constexpr const char* RolloutPercentName = "Percent";
constexpr const char* FallbackUrlName = "FallbackURL";
constexpr const char* FallbackSizeName = "FallbackSize";
constexpr const char* FallbackSha256Name = "FallbackSHA256";

// A per-install id: 128 random bits made once, kept in the state folder, never sent anywhere.
using TInstallId = std::array<uint8_t, 16>;

// The share of players a release is offered to, in hundredths of a percent: 0..10000.
constexpr uint32_t FullRollout = 10000;

// "PERCENT" as the manifest and the command line give it: decimal digits, optionally "." and one or two
// more ("5", "12.5", "99.99", "100.00"), from 0 to 100. Returns hundredths of a percent, or std::nullopt for
// anything else (signs, spaces, exponents, more decimals, above 100).
std::optional<uint32_t> ParsePercent(std::string_view text);
// hundredths as the manifest writes them: "5.00", "12.50", "100.00".
std::string FormatPercent(uint32_t hundredths);

// The player's bucket for the release of serial, 0..9999: the SHA-256 of the 24 bytes id (16, as kept)
// followed by serial as 8 bytes big-endian; its first 8 bytes read as a big-endian unsigned 64-bit number,
// modulo 10000. A new serial draws a new cohort; the same serial keeps its bucket.
uint32_t RolloutBucket(const TInstallId& id, uint64_t serial);
// Whether the player is in a rollout of hundredths: bucket < hundredths. A higher percentage keeps everyone
// who was in; 0 takes nobody, 10000 everybody.
bool InRollout(const TInstallId& id, uint64_t serial, uint32_t hundredths);

// Why name cannot be a channel (empty when it can): 1 to 32 of lower-case ASCII letters, digits and "-".
std::string ChannelNameProblem(std::string_view name);

} // namespace tavik
