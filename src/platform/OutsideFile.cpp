/*
 * Opens regular files by path, reads them within a byte limit and says why one was refused. The
 * readers go through openRegularFile, which returns a descriptor for its caller to close, or -1,
 * where an empty problem means that nothing is there. read, readEnd and readBytes share
 * readOpened, which may fetch one byte past its bound; read and readBytes take that extra byte as
 * the sign that the file grew. The last three functions only look at metadata and open nothing.
 */
#include "platform/OutsideFile.h"

#include "platform/OutsideFileReading.h"
#include "platform/ToolRun.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace OutsideFileReading
{
juce::String refusedKind(mode_t mode)
{
    return "it is " + describeKind(mode) + ", not a file";
}

// problem is left untouched when the path does not exist, so it must come in empty for callers to
// tell absent from refused. On success info describes the file that was opened, not the earlier
// look.
int openRegularFile(const juce::File& file, struct stat& info, juce::String& problem, OutsideFile::Link link)
{
    auto path = file.getFullPathName().toRawUTF8();
    auto followed = link == OutsideFile::Link::followed;

    if ((followed ? stat(path, &info) : lstat(path, &info)) != 0)
    {
        if (errno != ENOENT && errno != ENOTDIR)
            problem = std::strerror(errno);

        return -1;
    }

    if (!S_ISREG(info.st_mode))
    {
        problem = refusedKind(info.st_mode);
        return -1;
    }

    // The file may change between the look and the open: what counts is what was opened.
    auto fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followed ? 0 : O_NOFOLLOW));

    if (fd < 0)
    {
        // O_NOFOLLOW makes the open fail with ELOOP when a link has taken the file's place since
        // lstat.
        problem = errno == ELOOP ? juce::String("it is a symbolic link, not a file")
                                 : juce::String(std::strerror(errno));
        return -1;
    }

    // A FIFO or device may have taken the name since the first look: O_NONBLOCK keeps the open
    // from waiting for a FIFO's writer, and this second check refuses it.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        problem = refusedKind(info.st_mode);
        return -1;
    }

    return fd;
}

// Reads from offset to the end of the file or to maxBytes + 1 bytes, whichever comes first; empty,
// or the error. The descriptor stays open, and after an error data keeps its working size, so its
// content does not count.
juce::String readOpened(int fd, juce::int64 offset, juce::int64 expected, juce::int64 maxBytes,
                        juce::MemoryBlock& data)
{
    // One byte of room beyond expected lets the end show without growing: for 10 expected under a
    // limit of 100 the buffer is 11, the first read can bring 10, and the next asks for 1 and gets
    // 0.
    data.setSize((size_t)juce::jlimit((juce::int64)1, maxBytes + 1, expected + 1));
    size_t got = 0;

    while ((juce::int64)got <= maxBytes)
    {
        // A full buffer must grow before the next read: asking pread for 0 bytes would return 0
        // and look like the end. Under a limit of 100, 11 becomes 22, and 64 becomes 101.
        if (got == data.getSize())
            data.setSize((size_t)juce::jmin(maxBytes + 1, (juce::int64)got * 2));

        auto n = ::pread(fd, static_cast<char*>(data.getData()) + got, data.getSize() - got,
                         (off_t)(offset + (juce::int64)got));

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return std::strerror(errno);

        if (n == 0)
            break;

        got += (size_t)n;
    }

    data.setSize(got);
    return {};
}

juce::String tooLarge(juce::int64 size, juce::int64 maxBytes)
{
    return "it holds " + juce::String(size) + " bytes, more than the " + juce::String(maxBytes) +
           " it may hold";
}

juce::String grewPast(juce::int64 maxBytes)
{
    return "it grew past the " + juce::String(maxBytes) + " bytes it may hold";
}
} // namespace OutsideFileReading

using namespace OutsideFileReading;

// Unlike the readers below, this makes absence a problem too, so -1 comes with a reason. size is 0
// on failure.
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
    result.size = info.st_size;

    if (info.st_size > maxBytes)
    {
        ::close(fd);
        return refuse(tooLarge(info.st_size, maxBytes));
    }

    // As much as the file holds (not the bound: most of these files are small, and some are read often),
    // and never more than one byte past the bound, even when the file grows meanwhile.
    juce::MemoryBlock data;
    auto failed = readOpened(fd, 0, info.st_size, maxBytes, data);
    ::close(fd);

    if (failed.isNotEmpty())
        return refuse(failed);

    if ((juce::int64)data.getSize() > maxBytes)
        return refuse(grewPast(maxBytes));

    result.outcome = Read::Outcome::read;
    result.text = textFromBytes(data.getData(), data.getSize());
    return result;
}

OutsideFile::Read OutsideFile::readEnd(const juce::File& file, juce::int64 maxBytes)
{
    Read result;

    struct stat info
    {
    };

    auto fd = openRegularFile(file, info, result.problem);

    if (fd < 0)
    {
        result.outcome = result.problem.isEmpty() ? Read::Outcome::absent : Read::Outcome::refused;
        return result;
    }

    result.owner = info.st_uid;
    result.mode = info.st_mode;
    result.size = info.st_size;

    // One byte before the end's first tells whether a line begins there.
    auto start = juce::jmax((juce::int64)0, (juce::int64)info.st_size - maxBytes);
    // With 100 bytes and a limit of 10, start is 90 and from is 89; if byte 89 is a line feed,
    // skip becomes 1 and all of the last 10 bytes are kept. When the file fits the limit, both are
    // 0.
    auto from = juce::jmax((juce::int64)0, start - 1);
    juce::MemoryBlock data;
    // The - 1 allows for readOpened's extra byte: in that example the bound is 10 and at most 11
    // bytes arrive, the 10 wanted and the one before them.
    auto failed = readOpened(fd, from, info.st_size - from, maxBytes + (start - from) - 1, data);
    ::close(fd);

    if (failed.isNotEmpty())
    {
        result.outcome = Read::Outcome::refused;
        result.problem = failed;
        return result;
    }

    // Never more than maxBytes, however the file grew.
    auto* bytes = static_cast<const char*>(data.getData());
    auto size = (size_t)juce::jmin((juce::int64)data.getSize(), maxBytes + (start - from));
    size_t skip = 0;

    if (start > 0)
    {
        // From the first whole line on; in one line longer than that, from where a character begins.
        auto* newline = static_cast<const char*>(std::memchr(bytes, '\n', size));

        // Without a line feed, skip starts after the look-behind byte and passes UTF-8
        // continuation bytes (10xxxxxx).
        if (newline != nullptr)
            skip = (size_t)(newline - bytes) + 1;
        else
            for (skip = start - from; skip < size && (bytes[skip] & 0xc0) == 0x80; ++skip)
            {
            }
    }

    result.outcome = Read::Outcome::read;
    result.leftOut = from + (juce::int64)skip;
    result.text = textFromBytes(bytes + skip, size - skip);
    return result;
}

OutsideFile::Bytes OutsideFile::readBytes(const juce::File& file, juce::int64 maxBytes, Link link)
{
    Bytes result;

    struct stat info
    {
    };

    auto fd = openRegularFile(file, info, result.problem, link);

    if (fd < 0)
    {
        result.outcome = result.problem.isEmpty() ? Read::Outcome::absent : Read::Outcome::refused;
        return result;
    }

    if (info.st_size > maxBytes)
        result.problem = tooLarge(info.st_size, maxBytes);
    else if (auto failed = readOpened(fd, 0, info.st_size, maxBytes, result.data); failed.isNotEmpty())
        result.problem = failed;
    else if ((juce::int64)result.data.getSize() > maxBytes)
        result.problem = grewPast(maxBytes);

    ::close(fd);
    result.outcome = result.problem.isEmpty() ? Read::Outcome::read : Read::Outcome::refused;

    // A refused read hands back no partial bytes.
    if (!result.wasRead())
        result.data.reset();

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
    // After an error or an early end the block keeps this length, with zeros for what was not
    // read, so problem has to be looked at first.
    tail.bytes.setSize(wanted, true);
    size_t got = 0;

    while (got < wanted)
    {
        // Positions count from the size seen at the open, so bytes appended later stay out: size
        // 100 and count 8 read bytes 92 to 99.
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

// Device and inode together identify a file. stat follows links, so a link and its target are the
// same file; a path that cannot be looked up matches nothing, not even itself.
bool OutsideFile::isSameFile(const juce::File& a, const juce::File& b)
{
    struct stat first
    {
    }, second{};

    return stat(a.getFullPathName().toRawUTF8(), &first) == 0 &&
           stat(b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Follows links: the target's kind and owner count, the owner against the real user id.
bool OutsideFile::isOwnRegularFile(const juce::File& file)
{
    struct stat info
    {
    };

    return stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == getuid();
}

// lstat does not follow a final link, so a link to a folder gives nothing, as a missing path does.
std::optional<std::pair<uid_t, mode_t>> OutsideFile::folderOwnerAndMode(const juce::File& folder)
{
    struct stat info
    {
    };

    if (lstat(folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;

    return std::make_pair(info.st_uid, info.st_mode);
}
