/*
 * Unit tests for the update verifier, covering SHA-256 digests and digest comparison, Ed25519
 * checks of base64 signatures against PEM or raw keys, and manifest trust from a built-in key plus
 * optional signed key hand-over statements. The tests are table-driven: SigningKey makes real
 * signatures, and each row changes one thing (message, signature, key or statements) and states
 * the expected verdict.
 */
#include "updater/core/UpdateVerifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/SigningKey.h"

namespace varnel {
namespace {

// Reads the hex two digits at a time and drops an odd trailing digit, so "abc" gives the single
// byte 0xab. Non-hex text makes std::stoi throw.
std::vector<unsigned char> FromHex(std::string_view hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

using testing::Base64;
using testing::SigningKey;

TEST(Sha256, KnownDigestsAndStreaming) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 parts;
    parts.update("a", 1);
    parts.update("bc", 2);
    // Feeding "a" and then "bc" must give the same digest as hashing "abc" in one call.
    EXPECT_EQ(parts.finishHex(), Sha256Hex("abc"));

    const std::string abc = Sha256Hex("abc");
    std::string upper = abc;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(DigestMatches(abc, abc));
    // An upper-case copy wrapped in a space and a newline is expected to match, so the comparison
    // ignores case and surrounding whitespace.
    EXPECT_TRUE(DigestMatches(" " + upper + "\n", abc));
    EXPECT_FALSE(DigestMatches("", abc));
    // The 63-character prefix is expected to fail, so a truncated digest is not accepted.
    EXPECT_FALSE(DigestMatches(abc.substr(0, 63), abc));
    EXPECT_FALSE(DigestMatches(Sha256Hex("abd"), abc));
}

TEST(VerifyEd25519, AcceptsOnlyTheExactBytesUnderTheKey) {
    // RFC 8032, section 7.1, test 2: an outside vector for the raw key form.
    const auto rfcKey = FromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto rfcSig = FromHex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
        "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    const std::string rfcMessage("\x72", 1);
    EXPECT_TRUE(VerifyEd25519(rfcMessage, Base64(rfcSig.data(), rfcSig.size()),
                              Base64(rfcKey.data(), rfcKey.size())));

    SigningKey key, other;
    const std::string manifest = "<u><versionsum>1.0.0.0</versionsum></u>\n";
    const std::string good = key.sign(manifest);
    std::string flipped = manifest;
    // Index 5 is the 'e' of "versionsum". Flipping its low bit turns it into 'd', which changes
    // exactly one byte.
    flipped[5] ^= 1;
    std::string wrapped = good;
    // The signature with a CRLF at offset 40 is still expected to verify, so line breaks in the
    // base64 text are skipped.
    wrapped.insert(40, "\r\n");

    struct Case {
        const char* title;
        std::string message, signature, key;
        bool valid;
    };
    // 84 base64 characters decode to only 63 bytes, one short of a signature. The oversized row
    // adds nothing but spaces and is still expected to fail.
    const Case cases[] = {
        {"PEM key", manifest, good, key.publicPem(), true},
        {"raw key", manifest, good, key.publicRawBase64(), true},
        {"line breaks in the signature", manifest, wrapped, key.publicPem(), true},
        {"one byte changed", flipped, good, key.publicPem(), false},
        {"a byte added", manifest + " ", good, key.publicPem(), false},
        {"another key", manifest, good, other.publicPem(), false},
        {"signature of other bytes", manifest, key.sign(flipped), key.publicPem(), false},
        {"empty signature", manifest, "", key.publicPem(), false},
        {"not base64", manifest, "!!" + good.substr(2), key.publicPem(), false},
        {"short signature", manifest, good.substr(0, 84), key.publicPem(), false},
        {"padding inside", manifest, good.substr(0, 40) + "=" + good.substr(41), key.publicPem(),
         false},
        {"oversized signature", manifest, good + std::string(2000, ' '), key.publicPem(), false},
        {"garbage key", manifest, good, "not a key", false},
        {"empty key", manifest, good, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyEd25519(c.message, c.signature, c.key), c.valid) << c.title;
}

TEST(CheckManifestTrust, TheBuiltInKeyDemandsAValidSignature) {
    SigningKey key;
    const std::string manifest = "<u/>";

    // No key: nothing is trusted, however the manifest came.
    for (const std::string noKey : {"", " \n"}) {
        // An empty key and a whitespace-only key both count as no key, even when the signature is
        // correct.
        const UpdateTrust none = CheckManifestTrust(noKey, manifest, key.sign(manifest));
        EXPECT_FALSE(none.keyPresent);
        EXPECT_FALSE(none.manifestTrusted());
    }

    struct Case {
        const char* title;
        std::string key;
        std::optional<std::string> signature;
        bool trusted;
    };
    const Case cases[] = {
        {"valid", key.publicPem(), key.sign(manifest), true},
        {"no signature fetched", key.publicPem(), std::nullopt, false},
        {"wrong signature", key.publicPem(), key.sign("<u></u>"), false},
        {"damaged key", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         key.sign(manifest), false},
    };
    for (const Case& c : cases) {
        const UpdateTrust trust = CheckManifestTrust(c.key, manifest, c.signature);
        // Every row carries some key text, including the damaged PEM, so keyPresent is expected to
        // be true even where the manifest is not trusted.
        EXPECT_TRUE(trust.keyPresent) << c.title;
        EXPECT_EQ(trust.manifestTrusted(), c.trusted) << c.title;
    }
}

// Rotation: the old key signs a statement naming its successor; installations
// built with the old key follow it, and nothing else moves their trust.
TEST(CheckManifestTrust, KeysHandOverOnlyBySignedStatements) {
    SigningKey first, second, third, stranger;
    auto handOver = [](const SigningKey& from, const SigningKey& to) {
        // A statement line holds the successor's raw base64 key, a space, and then the
        // predecessor's signature over KeyHandOverMessage of that key.
        return to.publicRawBase64() + " " + from.sign(KeyHandOverMessage(to.publicRawBase64()));
    };
    const std::string manifest = "<u><serial>9</serial></u>";
    const std::string byThird = third.sign(manifest);
    // first hands over to second and second hands over to third. The manifest is signed by third,
    // so a build trusting first must follow both links.
    const std::string chain = handOver(first, second) + "\n" + handOver(second, third) + "\n";

    struct Case {
        const char* title;
        const SigningKey& builtIn;
        std::string statements;
        bool trusted;
    };
    // Each row changes one thing against the valid chain: a missing link, a foreign signer, a
    // self-signed hand-over, a signature over the bare key, or extra text past
    // kMaxKeyStatementsBytes.
    const Case cases[] = {
        {"followed over two hand-overs", first, chain, true},
        {"a newer build starts further down", second, chain, true},
        {"blank lines and line ends", first, "\r\n" + chain + "\r\n", true},
        {"no statements", first, "", false},
        {"a link missing", first, handOver(second, third), false},
        {"signed by a stranger", first, handOver(stranger, third), false},
        {"a key that names itself the successor's", first,
         third.publicRawBase64() + " " + third.sign(KeyHandOverMessage(third.publicRawBase64())),
         false},
        {"statement over other bytes", first,
         third.publicRawBase64() + " " + first.sign(third.publicRawBase64()), false},
        {"oversized", first, chain + std::string(kMaxKeyStatementsBytes, ' '), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(CheckManifestTrust(c.builtIn.publicPem(), manifest, byThird, c.statements)
                      .manifestTrusted(),
                  c.trusted);
    }
    // The statements never make a manifest of the built-in key's untrusted.
    EXPECT_TRUE(CheckManifestTrust(first.publicPem(), manifest, first.sign(manifest), chain)
                    .manifestTrusted());
}

}  // namespace
}  // namespace varnel
