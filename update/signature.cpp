#include "update/signature.h"

#include <sodium.h>

#include <cctype>
#include <cstdlib>

namespace quillon::update {

namespace {

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> FromHex(std::string_view hex) {
    while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.front()))) hex.remove_prefix(1);
    while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.back()))) hex.remove_suffix(1);
    if (hex.size() != 2 * N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        int v = 0;
        for (char c : hex.substr(2 * i, 2)) {
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return std::nullopt;
            v = v * 16 + d;
        }
        out[i] = static_cast<std::uint8_t>(v);
    }
    return out;
}

}  // namespace

std::optional<PublicKey> PublicKeyFromHex(std::string_view hex) { return FromHex<32>(hex); }
std::optional<SecretKey> SecretKeyFromHex(std::string_view hex) { return FromHex<64>(hex); }

std::string ToHex(const std::uint8_t* bytes, std::size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::optional<PublicKey> BuiltInUpdateKey() {
#ifdef QUILLON_UPDATE_PUBLIC_KEY
    return PublicKeyFromHex(QUILLON_UPDATE_PUBLIC_KEY);
#else
    return std::nullopt;
#endif
}

bool VerifySignature(const std::vector<std::uint8_t>& data, std::string_view signature, const PublicKey& key) {
    if (!SodiumReady() || signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()), data.data(),
                                       data.size(), key.data()) == 0;
}

KeyPair MakeKeyPair() {
    if (!SodiumReady()) std::abort();
    KeyPair k;
    crypto_sign_keypair(k.publicKey.data(), k.secretKey.data());
    return k;
}

Signature SignData(const std::vector<std::uint8_t>& data, const SecretKey& key) {
    if (!SodiumReady()) std::abort();
    Signature s{};
    crypto_sign_detached(s.data(), nullptr, data.data(), data.size(), key.data());
    return s;
}

}  // namespace quillon::update
