#pragma once

#include <cstddef>
#include <juce_core/juce_core.h>
#include <memory>

/** SHA-256 as the system's own library computes it (CommonCrypto on macOS, OpenSSL's libcrypto on Linux),
    which use the processor's hashing instructions where it has them: the program hashes the disk image and
    the installer package, several hundred megabytes, before every installation. */
class Sha256
{
public:
    Sha256();
    ~Sha256();

    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t size);

    /** The digest of everything given, in lower-case hex; the object is used up. */
    juce::String finish();

private:
    struct State;
    std::unique_ptr<State> state;
};
