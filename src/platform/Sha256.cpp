/*
 * Feeds data piece by piece to the system's digest library and returns the result as hex text.
 * Both branches define the same members, one on CommonCrypto, the other on OpenSSL's EVP, and
 * State keeps their types out of the header. The constructor prepares the context, update may
 * follow many times, and finish comes once, last.
 */
#include "platform/Sha256.h"

#if JUCE_MAC
#include <CommonCrypto/CommonDigest.h>
#else
#include <openssl/evp.h>
#endif

#include "EngineGuard.h" // last: stops the build when a window header came before

#if JUCE_MAC

struct Sha256::State
{
    CC_SHA256_CTX context{};
};

Sha256::Sha256() : state(std::make_unique<State>())
{
    CC_SHA256_Init(&state->context);
}

// Defined here because unique_ptr can delete State only where its full type is known.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size)
{
    // CC_LONG is 32 bits: large pieces go in parts.
    auto* bytes = static_cast<const unsigned char*>(data);

    while (size > 0)
    {
        // At most 1 GiB at a time: 2.5 GiB goes as 1, 1 and 0.5.
        auto piece = (CC_LONG)std::min<size_t>(size, 1u << 30);
        CC_SHA256_Update(&state->context, bytes, piece);
        bytes += piece;
        size -= piece;
    }
}

juce::String Sha256::finish()
{
    unsigned char digest[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256_Final(digest, &state->context);
    return juce::String::toHexString(digest, (int)sizeof(digest), 0);
}

#else

struct Sha256::State
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state(std::make_unique<State>())
{
    EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size)
{
    EVP_DigestUpdate(state->context, data, size);
}

juce::String Sha256::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state->context, digest, &length);
    return juce::String::toHexString(digest, (int)length, 0);
}

#endif
