#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// Name of the public key file beside the updater. When it exists, updates must be
// signed.
constexpr const char* kUpdateKeyFileName = "update-key.pub";
// A signature file is base64 of 64 bytes; anything longer is not one.
constexpr std::size_t kMaxSignatureBytes = 1024;

// Streaming SHA-256 (OpenSSL EVP).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t n);
    // Lower-case hex of the digest; the object is spent afterwards.
    std::string finishHex();

private:
    void* m_ctx;
};

std::string Sha256Hex(std::string_view bytes);
// Compares a manifest digest (hex, any letter case, surrounding blanks ignored)
// with a computed lower-case hex digest.
bool DigestMatches(std::string_view manifestDigest, std::string_view computedHex);

// Checks an Ed25519 signature (base64 text of 64 bytes, blanks and line ends
// allowed) over the exact bytes of `message`. The key is PEM ("PUBLIC KEY") or
// base64 of the 32 raw key bytes. False on any malformed input.
bool VerifyEd25519(std::string_view message, std::string_view signatureBase64,
                   std::string_view publicKey);

// What the apply step may trust about the manifest it works from.
struct UpdateTrust {
    bool keyPresent = false;      // the installation holds update-key.pub
    bool signatureValid = false;  // the manifest came with a valid signature under that key

    // Without a key nothing is required; with one, only a verified manifest counts,
    // and every marked file must carry a digest.
    bool manifestTrusted() const { return !keyPresent || signatureValid; }
};

// Decides the trust of `manifest` given the key file path (usually
// GetExeFolder() + kUpdateKeyFileName) and the fetched signature text (nullopt
// when none could be fetched). A key file that exists but cannot be read or
// parsed counts as present, so nothing will be trusted.
UpdateTrust CheckManifestTrust(const std::string& keyPath, std::string_view manifest,
                               const std::optional<std::string>& signature);

}  // namespace varnel
