#include "updater/core/UpdateVerifier.h"

#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace varnel {
namespace {

std::string base64(const unsigned char* data, std::size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n))));
    return out;
}

std::vector<unsigned char> fromHex(std::string_view hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// A signing key made for the test, as the release process would hold it.
class SigningKey {
public:
    SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~SigningKey() { EVP_PKEY_free(m_key); }

    std::string sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return base64(signature, length);
    }
    std::string publicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(n));
        BIO_free(bio);
        return pem;
    }
    std::string publicRawBase64() const {
        unsigned char raw[32];
        std::size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key, raw, &length);
        return base64(raw, length);
    }

private:
    EVP_PKEY* m_key;
};

TEST(Sha256, KnownDigestsAndStreaming) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 parts;
    parts.update("a", 1);
    parts.update("bc", 2);
    EXPECT_EQ(parts.finishHex(), Sha256Hex("abc"));

    const std::string abc = Sha256Hex("abc");
    std::string upper = abc;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(DigestMatches(abc, abc));
    EXPECT_TRUE(DigestMatches(" " + upper + "\n", abc));
    EXPECT_FALSE(DigestMatches("", abc));
    EXPECT_FALSE(DigestMatches(abc.substr(0, 63), abc));
    EXPECT_FALSE(DigestMatches(Sha256Hex("abd"), abc));
}

TEST(VerifyEd25519, AcceptsOnlyTheExactBytesUnderTheKey) {
    // RFC 8032, section 7.1, test 2: an outside vector for the raw key form.
    const auto rfcKey = fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto rfcSig = fromHex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
        "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    const std::string rfcMessage("\x72", 1);
    EXPECT_TRUE(VerifyEd25519(rfcMessage, base64(rfcSig.data(), rfcSig.size()),
                              base64(rfcKey.data(), rfcKey.size())));

    SigningKey key, other;
    const std::string manifest = "<u><versionsum>1.0.0.0</versionsum></u>\n";
    const std::string good = key.sign(manifest);
    std::string flipped = manifest;
    flipped[5] ^= 1;
    std::string wrapped = good;
    wrapped.insert(40, "\r\n");

    struct Case {
        const char* title;
        std::string message, signature, key;
        bool valid;
    };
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

TEST(CheckManifestTrust, KeyBesideTheUpdaterDemandsAValidSignature) {
    SigningKey key;
    const std::string manifest = "<u/>";
    testing::TempFolder folder;
    const std::string keyPath = (folder.path() / kUpdateKeyFileName).string();

    UpdateTrust none = CheckManifestTrust(keyPath, manifest, std::nullopt);
    EXPECT_FALSE(none.keyPresent);
    EXPECT_TRUE(none.manifestTrusted());

    testing::writeFile(keyPath, key.publicPem());
    struct Case {
        const char* title;
        std::optional<std::string> signature;
        bool trusted;
    };
    const Case cases[] = {
        {"valid", key.sign(manifest), true},
        {"no signature fetched", std::nullopt, false},
        {"wrong signature", key.sign("<u></u>"), false},
    };
    for (const Case& c : cases) {
        const UpdateTrust trust = CheckManifestTrust(keyPath, manifest, c.signature);
        EXPECT_TRUE(trust.keyPresent) << c.title;
        EXPECT_EQ(trust.manifestTrusted(), c.trusted) << c.title;
    }

    // A damaged or unreadable key does not switch verification off.
    testing::writeFile(keyPath, "damaged");
    EXPECT_FALSE(CheckManifestTrust(keyPath, manifest, key.sign(manifest)).manifestTrusted());
    testing::writeFile(keyPath, key.publicPem());
    if (::geteuid() != 0) {
        ::chmod(keyPath.c_str(), 0);
        EXPECT_FALSE(CheckManifestTrust(keyPath, manifest, key.sign(manifest)).manifestTrusted());
    }
}

}  // namespace
}  // namespace varnel
