#include "platform/NewFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** What the process's umask leaves of mode: learnt from an empty file made with that mode beside path and
    removed at once (the umask itself cannot be read without being set, which would race the files that
    other threads make meanwhile). Owner-only when the look fails. */
mode_t umasked(const std::string& path, mode_t mode)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        auto probe = path + "." + std::to_string((unsigned)juce::Random::getSystemRandom().nextInt());
        auto fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);

        if (fd < 0 && errno == EEXIST)
            continue;

        if (fd < 0)
            break;

        struct stat info
        {
        };

        auto known = fstat(fd, &info) == 0;
        ::close(fd);
        ::unlink(probe.c_str());
        return known ? info.st_mode & 0777 : mode & 0600;
    }

    return mode & 0600;
}
} // namespace

NewFile::Written NewFile::write(const juce::File& folder, const void* data, size_t size, Readers readers)
{
    Written written;
    std::string path(folder.getChildFile(".vantrel-new.XXXXXX").getFullPathName().toRawUTF8());

    // mkstemp makes the file new (O_EXCL: never a name that is there, nor a link), with mode 0600.
    auto fd = mkstemp(path.data());

    if (fd < 0)
    {
        written.problem = std::strerror(errno);
        return written;
    }

    written.file = juce::File(juce::String::fromUTF8(path.c_str()));
    auto* bytes = static_cast<const char*>(data);
    size_t done = 0;

    while (done < size)
    {
        auto wrote = ::write(fd, bytes + done, size - done);

        if (wrote < 0 && errno == EINTR)
            continue;

        if (wrote <= 0)
            break;

        done += (size_t)wrote;
    }

    if (done != size)
        written.problem = std::strerror(errno);

    if (written.problem.isEmpty() && fsync(fd) != 0)
        written.problem = std::strerror(errno);

    // Whole: now others may read it, as far as the umask lets them (set on what was opened, never a path).
    if (written.problem.isEmpty() && readers == Readers::everyone && fchmod(fd, umasked(path, 0644)) != 0)
        written.problem = std::strerror(errno);

    if (close(fd) != 0 && written.problem.isEmpty())
        written.problem = std::strerror(errno);

    if (!written.wasWritten())
        unlink(path.c_str());

    return written;
}

juce::String NewFile::writeAt(const juce::File& target, const void* data, size_t size, Readers readers)
{
    auto written = write(target.getParentDirectory(), data, size, readers);
    return written.wasWritten() ? replace(written, target) : written.problem;
}

juce::String NewFile::writeAt(const juce::File& target, const juce::String& text, Readers readers)
{
    return writeAt(target, text.toRawUTF8(), text.getNumBytesAsUTF8(), readers);
}

juce::String NewFile::replace(const Written& written, const juce::File& target)
{
    if (rename(written.file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return {};

    juce::String problem(std::strerror(errno));
    discard(written);
    return problem;
}

bool NewFile::takeFreeName(const Written& written, const juce::File& target, juce::String& problem)
{
    auto from = written.file.getFullPathName().toRawUTF8();
    auto name = target.getFullPathName().toRawUTF8();
    problem.clear();

    // A second name made only if no file has it (link fails when the name exists), then the first removed.
    if (link(from, name) == 0)
    {
        unlink(from);
        return true;
    }

    if (errno == EEXIST)
        return false;

    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV)
    {
        problem = std::strerror(errno);
        return false;
    }

    // A file system without hard links (FAT, some network volumes): the name is taken by an empty file made
    // new, which the written file then replaces at once.
    auto fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return errno == EEXIST ? false : ((problem = std::strerror(errno)), false);

    ::close(fd);

    if (rename(from, name) != 0)
    {
        problem = std::strerror(errno);
        unlink(name);
        return false;
    }

    return true;
}

void NewFile::discard(const Written& written)
{
    if (written.file != juce::File())
        unlink(written.file.getFullPathName().toRawUTF8());
}
