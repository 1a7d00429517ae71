#pragma once
// Detached Ed25519 signatures of program files (libsodium). The server keeps
// NAME.sig beside NAME; the programs hold the public key, built in.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::update {

using PublicKey = std::array<std::uint8_t, 32>;
using SecretKey = std::array<std::uint8_t, 64>;
using Signature = std::array<std::uint8_t, 64>;

// The key from 64 hexadecimal digits (blanks around them allowed); nothing otherwise.
std::optional<PublicKey> PublicKeyFromHex(std::string_view hex);
std::optional<SecretKey> SecretKeyFromHex(std::string_view hex);
std::string ToHex(const std::uint8_t* bytes, std::size_t count);

// The key this build was configured with, or nothing when none was set.
std::optional<PublicKey> BuiltInUpdateKey();

// True only for a signature of exactly 64 bytes made over `data` by the key's owner.
bool VerifySignature(const std::vector<std::uint8_t>& data, std::string_view signature, const PublicKey& key);

struct KeyPair {
    PublicKey publicKey;
    SecretKey secretKey;
};
KeyPair MakeKeyPair();
Signature SignData(const std::vector<std::uint8_t>& data, const SecretKey& key);

}  // namespace quillon::update
