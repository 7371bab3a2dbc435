#include "platform/OutsideFile.h"

#include "platform/ToolRun.h"

#include "platform/Sha256.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
juce::String describeKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "not a plain file";
}
} // namespace

namespace
{
/** Opens file for reading when it is a regular file (not following a link, never waiting on a FIFO):
    the open descriptor, or -1 with why it was refused in problem (nothing there: problem stays empty). */
int openRegularFile(const juce::File& file, struct stat& info, juce::String& problem)
{
    if (lstat(file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        if (errno != ENOENT && errno != ENOTDIR)
            problem = std::strerror(errno);

        return -1;
    }

    if (!S_ISREG(info.st_mode))
    {
        problem = "it is " + describeKind(info.st_mode) + ", not a file";
        return -1;
    }

    // The file may change between the look and the open: what counts is what was opened.
    auto fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
    {
        problem = errno == ELOOP ? juce::String("it is a symbolic link, not a file")
                                 : juce::String(std::strerror(errno));
        return -1;
    }

    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        problem = "it is " + describeKind(info.st_mode) + ", not a file";
        return -1;
    }

    return fd;
}

} // namespace

int OutsideFile::openPlainFile(const juce::File& file, juce::int64& size, juce::String& problem)
{
    struct stat info
    {
    };

    auto fd = openRegularFile(file, info, problem);

    if (fd < 0 && problem.isEmpty())
        problem = "there is no file there";

    size = fd >= 0 ? (juce::int64)info.st_size : 0;
    return fd;
}

OutsideFile::Read OutsideFile::read(const juce::File& file, juce::int64 maxBytes)
{
    Read result;
    auto refuse = [&](const juce::String& why)
    {
        result.outcome = Read::Outcome::refused;
        result.problem = why;
        return result;
    };

    struct stat info
    {
    };

    juce::String problem;
    auto fd = openRegularFile(file, info, problem);

    if (fd < 0)
        return problem.isEmpty() ? result : refuse(problem);

    result.owner = info.st_uid;
    result.mode = info.st_mode;

    if (info.st_size > maxBytes)
    {
        ::close(fd);
        return refuse("it holds " + juce::String(info.st_size) + " bytes, more than the " +
                      juce::String(maxBytes) + " it may hold");
    }

    // As much as the file holds (not the bound: most of these files are small, and some are read often),
    // and never more than one byte past the bound, even when the file grows meanwhile.
    juce::MemoryBlock data;
    data.setSize((size_t)info.st_size + 1);
    size_t got = 0;

    while ((juce::int64)got <= maxBytes)
    {
        if (got == data.getSize())
            data.setSize(juce::jmin((size_t)maxBytes + 1, got * 2));

        auto n = ::read(fd, static_cast<char*>(data.getData()) + got, data.getSize() - got);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            auto why = juce::String(std::strerror(errno));
            ::close(fd);
            return refuse(why);
        }

        if (n == 0)
            break;

        got += (size_t)n;
    }

    ::close(fd);

    if ((juce::int64)got > maxBytes)
        return refuse("it grew past the " + juce::String(maxBytes) + " bytes it may hold");

    result.outcome = Read::Outcome::read;
    result.text = textFromBytes(data.getData(), got);
    return result;
}

OutsideFile::Tail OutsideFile::readTail(const juce::File& file, size_t count)
{
    Tail tail;

    struct stat info
    {
    };

    auto fd = openRegularFile(file, info, tail.problem);

    if (fd < 0)
    {
        tail.absent = tail.problem.isEmpty();
        return tail;
    }

    tail.size = info.st_size;
    auto wanted = (size_t)juce::jmin((juce::int64)count, (juce::int64)info.st_size);
    tail.bytes.setSize(wanted, true);
    size_t got = 0;

    while (got < wanted)
    {
        auto n = ::pread(fd, static_cast<char*>(tail.bytes.getData()) + got, wanted - got,
                         (off_t)(info.st_size - (juce::int64)wanted + (juce::int64)got));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            tail.problem =
                n < 0 ? juce::String(std::strerror(errno)) : juce::String("it could not be read to its end");
            break;
        }

        got += (size_t)n;
    }

    ::close(fd);
    return tail;
}

bool OutsideFile::isSameFile(const juce::File& a, const juce::File& b)
{
    struct stat first
    {
    }, second{};

    return stat(a.getFullPathName().toRawUTF8(), &first) == 0 &&
           stat(b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool OutsideFile::isOwnRegularFile(const juce::File& file)
{
    struct stat info
    {
    };

    return stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == getuid();
}

std::optional<std::pair<uid_t, mode_t>> OutsideFile::folderOwnerAndMode(const juce::File& folder)
{
    struct stat info
    {
    };

    if (lstat(folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;

    return std::make_pair(info.st_uid, info.st_mode);
}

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
