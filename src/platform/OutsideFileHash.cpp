#include "platform/OutsideFile.h"

#include "platform/OutsideFileReading.h"
#include "platform/Sha256.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "EngineGuard.h" // last: stops the build when a window header came before

// The hash of a file read as every outside file is: a regular file, bounded, without waiting.

using OutsideFileReading::openRegularFile;

OutsideFile::Hash OutsideFile::sha256(const juce::File& file, juce::int64 maxBytes)
{
    Hash hash;

    struct stat info
    {
    };

    auto fd = openRegularFile(file, info, hash.problem);

    if (fd < 0)
    {
        if (hash.problem.isEmpty())
            hash.problem = "there is no file there";

        return hash;
    }

    auto tooLarge = [&](juce::int64 size)
    {
        ::close(fd);
        hash.tooLarge = true;
        hash.size = size;
        hash.problem = "it holds " + juce::String(size) + " bytes or more, more than the " +
                       juce::String(maxBytes) + " it may hold";
        return hash;
    };

    if (info.st_size > maxBytes)
        return tooLarge(info.st_size);

    Sha256 digest;
    std::vector<char> buffer(1 << 20);

    for (;;)
    {
        auto n = ::read(fd, buffer.data(), buffer.size());

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            hash.problem = std::strerror(errno);
            ::close(fd);
            return hash;
        }

        if (n == 0)
            break;

        digest.update(buffer.data(), (size_t)n);
        hash.size += n;

        if (hash.size > maxBytes)
            return tooLarge(hash.size); // it grew while it was read
    }

    ::close(fd);
    hash.hex = digest.finish();
    return hash;
}
