#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// A signature file is base64 of 64 bytes; anything longer is not one.
constexpr std::size_t kMaxSignatureBytes = 1024;
// "<manifest address>.keys": the statements that hand trust from one key to the
// next, fetched only when the manifest's signature is not the built-in key's.
constexpr std::size_t kMaxKeyStatementsBytes = 16 * 1024;
constexpr int kMaxKeyStatements = 32;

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
    bool keyPresent = false;      // the build has a key to check with
    bool signatureValid = false;  // the manifest came with a valid signature under it

    // Only a verified manifest counts, and every marked file must carry a digest.
    // Without a key nothing is: there is no fallback to trusting the network.
    bool manifestTrusted() const { return keyPresent && signatureValid; }
};

// The bytes a key signs to hand its trust on to `nextKey` (base64 of the 32 raw
// bytes of an Ed25519 public key).
std::string KeyHandOverMessage(std::string_view nextKey);

// Follows the hand-over statements from `key`: each line of `statements` is
// "<next key, base64 of 32 raw bytes> <signature, base64>"; a line whose
// signature the key reached so far makes its next key the one reached. Lines
// signed by no key of the chain (older hand-overs) are passed by. Returns the
// last key reached, in the form VerifyEd25519 reads.
std::string FollowKeyHandOvers(std::string_view key, std::string_view statements);

// Decides the trust of `manifest` given the built-in key (empty: none), the
// fetched signature text (nullopt when none could be fetched) and, when
// fetched, the hand-over statements. A key that does not parse trusts nothing.
UpdateTrust CheckManifestTrust(std::string_view key, std::string_view manifest,
                               const std::optional<std::string>& signature,
                               std::string_view statements = {});

}  // namespace varnel
