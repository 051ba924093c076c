/*
 * Checks downloads and manifests with OpenSSL: SHA-256 hex digests compared with the manifest's
 * "sha256", and Ed25519 signatures over the manifest. CheckManifestTrust tries the signature under
 * the given key first; when that fails, it follows key hand-over statements, each naming a next
 * key signed by the current one, and tries the key the chain ends at. Keys come as PEM or raw
 * base64, signatures as base64.
 */
#include "updater/core/UpdateVerifier.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <memory>
#include <vector>

#include "platform/TextParsing.h"

namespace varnel {

namespace {

// Raw Ed25519 sizes: public keys are 32 bytes, signatures 64.
constexpr std::size_t kEd25519KeyBytes = 32;
constexpr std::size_t kEd25519SignatureBytes = 64;

// Deleters letting unique_ptr free OpenSSL objects on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Strict base64: blanks and line ends are skipped, anything else outside the
// alphabet fails. Padding only at the end.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text) {
    std::string clean;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            return std::nullopt;
        clean += c;
    }
    if (clean.empty() || clean.size() % 4 != 0)
        return std::nullopt;
    // The first "=" must sit in the last two places and be followed only by "=": "QQ==" passes,
    // "Q=Q=" and "====" fail.
    const auto firstPad = clean.find('=');
    if (firstPad != std::string::npos &&
        (firstPad < clean.size() - 2 ||
         clean.find_first_not_of('=', firstPad) != std::string::npos))
        return std::nullopt;
    // EVP_DecodeBlock writes three bytes per four characters, padding included; for "QQ==" it
    // returns 3, and the two pad characters take the size down to 1.
    std::vector<unsigned char> out(clean.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                  static_cast<int>(clean.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(n);
    if (firstPad != std::string::npos)
        size -= clean.size() - firstPad;
    out.resize(size);
    return out;
}

std::unique_ptr<EVP_PKEY, PkeyFree> ParsePublicKey(std::string_view text) {
    // A PEM key must hold an Ed25519 key; any other text is read as base64 of the 32 raw key
    // bytes.
    if (text.find("-----BEGIN") != std::string_view::npos) {
        std::unique_ptr<BIO, BioFree> bio(
            BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        if (!bio)
            return nullptr;
        std::unique_ptr<EVP_PKEY, PkeyFree> key(
            PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
            return nullptr;
        return key;
    }
    const auto raw = DecodeBase64(text);
    if (!raw || raw->size() != kEd25519KeyBytes)
        return nullptr;
    return std::unique_ptr<EVP_PKEY, PkeyFree>(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
}

}  // namespace

// If the context cannot be made, update does nothing and finishHex returns an empty text, which
// DigestMatches never accepts.
Sha256::Sha256() : m_ctx(EVP_MD_CTX_new()) {
    if (m_ctx)
        EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_ctx), EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx));
}

void Sha256::update(const void* data, std::size_t n) {
    if (m_ctx)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, n);
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_ctx || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), digest, &length) != 1)
        return {};
    // Lower-case hex, high half of each byte first: 32 digest bytes give 64 characters.
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string Sha256Hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.finishHex();
}

bool DigestMatches(std::string_view manifestDigest, std::string_view computedHex) {
    manifestDigest = Trimmed(manifestDigest);
    // Both must be 64 characters, so an empty "sha256" or a failed hash never matches; only the
    // manifest side is lower-cased, the computed side is expected as finishHex gives it.
    if (manifestDigest.size() != 64 || computedHex.size() != 64)
        return false;
    for (std::size_t i = 0; i < 64; ++i) {
        const char c =
            static_cast<char>(std::tolower(static_cast<unsigned char>(manifestDigest[i])));
        if (c != computedHex[i])
            return false;
    }
    return true;
}

bool VerifyEd25519(std::string_view message, std::string_view signatureBase64,
                   std::string_view publicKey) {
    if (signatureBase64.size() > kMaxSignatureBytes)
        return false;
    const auto signature = DecodeBase64(signatureBase64);
    if (!signature || signature->size() != kEd25519SignatureBytes)
        return false;
    auto key = ParsePublicKey(publicKey);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message whole, so no digest is named and the one-shot EVP_DigestVerify is
    // used; it returns 1 only for a valid signature.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::string KeyHandOverMessage(std::string_view nextKey) {
    // Trimming makes a key written with surrounding blanks sign and verify as the same message.
    return "varnel-update-key-hand-over\n" + std::string(Trimmed(nextKey)) + "\n";
}

std::string FollowKeyHandOvers(std::string_view key, std::string_view statements) {
    std::string current(key);
    // An oversized statement text is ignored as a whole and the starting key stays.
    if (statements.size() > kMaxKeyStatementsBytes)
        return current;
    int lines = 0;
    // Every line counts toward kMaxKeyStatements, blank or skipped ones too.
    while (!statements.empty() && lines++ < kMaxKeyStatements) {
        const auto end = statements.find('\n');
        const std::string_view line = Trimmed(statements.substr(0, end));
        statements.remove_prefix(end == std::string_view::npos ? statements.size() : end + 1);
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos)
            continue;
        const std::string_view next = Trimmed(line.substr(0, blank));
        const std::string_view signature = Trimmed(line.substr(blank + 1));
        const auto raw = DecodeBase64(next);
        if (!raw || raw->size() != kEd25519KeyBytes)
            continue;
        // Each step must be signed by the key reached so far: from A, "B signed by A" then "C
        // signed by B" end at C; in reverse order the C line fails under A and the chain ends at
        // B.
        if (VerifyEd25519(KeyHandOverMessage(next), signature, current))
            current = std::string(next);
    }
    return current;
}

UpdateTrust CheckManifestTrust(std::string_view key, std::string_view manifest,
                               const std::optional<std::string>& signature,
                               std::string_view statements) {
    UpdateTrust trust;
    trust.keyPresent = !Trimmed(key).empty();
    if (!trust.keyPresent || !signature)
        return trust;
    trust.signatureValid = VerifyEd25519(manifest, *signature, key);
    // The fallback runs only when the direct check fails, and the signature must verify under the
    // last key of the chain, not an intermediate one.
    if (!trust.signatureValid && !statements.empty())
        trust.signatureValid =
            VerifyEd25519(manifest, *signature, FollowKeyHandOvers(key, statements));
    return trust;
}

}  // namespace varnel
