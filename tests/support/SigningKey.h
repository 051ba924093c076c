#pragma once

#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace varnel::testing {

// A fresh Ed25519 release key, held as the release process would hold it: it
// signs manifests and gives its public half in the forms the updater reads.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The signature of exactly these bytes, in base64.
    std::string sign(std::string_view message) const;
    // The public key as a PEM "PUBLIC KEY" block.
    std::string publicPem() const;
    // The 32 raw bytes of the public key, in base64.
    std::string publicRawBase64() const;

private:
    EVP_PKEY* m_key;
};

// Plain base64 with padding, as OpenSSL's EVP_EncodeBlock writes it.
std::string Base64(const unsigned char* data, std::size_t size);

}  // namespace varnel::testing
