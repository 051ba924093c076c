/*
 * Holds one freshly generated Ed25519 key in OpenSSL and turns its signatures and public half into
 * text. The constructor throws when OpenSSL makes no key, so the other methods always work on a
 * non-null m_key, which the destructor frees.
 */
#include "tests/support/SigningKey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace varnel::testing {

std::string Base64(const unsigned char* data, std::size_t size) {
    // Four characters per three bytes rounded up, plus one for the NUL EVP_EncodeBlock writes: 64
    // bytes give 4*22+1 = 89, resized to the 88 characters returned.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size))));
    return out;
}

SigningKey::SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (m_key == nullptr)
        throw std::runtime_error("OpenSSL made no Ed25519 key");
}

SigningKey::~SigningKey() {
    EVP_PKEY_free(m_key);
}

std::string SigningKey::sign(std::string_view message) const {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    // Ed25519 signs the whole message in one EVP_DigestSign call with no digest named; its
    // signature is 64 bytes, and length receives the size written.
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("OpenSSL could not sign");
    return Base64(signature, length);
}

std::string SigningKey::publicPem() const {
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), m_key);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string SigningKey::publicRawBase64() const {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(m_key, raw, &length);
    return Base64(raw, length);
}

}  // namespace varnel::testing
