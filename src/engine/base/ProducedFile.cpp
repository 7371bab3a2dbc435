#include "engine/base/ProducedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** What the process's umask leaves of mode: learnt from an empty file made with that mode beside path, and
    removed at once (the umask itself cannot be read without being set, which would race the other
    threads' files). Owner-only when the look fails. */
mode_t umasked(const std::string& path, mode_t mode)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        auto probe = path + ".mode" +
                     juce::String::toHexString(juce::Random::getSystemRandom().nextInt()).toStdString();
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

        if (known)
            return info.st_mode & 0777;

        break;
    }

    return mode & 0600;
}

/** Writes all of data to fd; the system's words when it could not. */
juce::String writeAll(int fd, const char* bytes, size_t size)
{
    size_t done = 0;

    while (done < size)
    {
        auto wrote = ::write(fd, bytes + done, size - done);

        if (wrote < 0 && errno == EINTR)
            continue;

        if (wrote <= 0)
            return std::strerror(wrote < 0 ? errno : EIO);

        done += (size_t)wrote;
    }

    return {};
}
} // namespace

juce::Result ProducedFile::write(const juce::File& file, const void* data, size_t size, Readers readers)
{
    // A file of its own beside the destination, made new and readable by its owner alone (mkstemp: 0600).
    auto pattern = file.getParentDirectory().getChildFile("." + file.getFileName() + ".XXXXXX");
    std::string path(pattern.getFullPathName().toRawUTF8());
    auto fd = mkstemp(path.data());

    if (fd < 0)
        return juce::Result::fail(std::strerror(errno));

    auto problem = writeAll(fd, static_cast<const char*>(data), size);

    if (problem.isEmpty() && fsync(fd) != 0)
        problem = std::strerror(errno);

    if (problem.isEmpty() && readers == Readers::everyone && fchmod(fd, umasked(path, 0644)) != 0)
        problem = std::strerror(errno);

    if (close(fd) != 0 && problem.isEmpty())
        problem = std::strerror(errno);

    if (problem.isEmpty() && rename(path.c_str(), file.getFullPathName().toRawUTF8()) != 0)
        problem = std::strerror(errno);

    if (problem.isEmpty())
        return juce::Result::ok();

    unlink(path.c_str());
    return juce::Result::fail(problem);
}

juce::Result ProducedFile::write(const juce::File& file, const juce::String& text, Readers readers)
{
    return write(file, text.toRawUTF8(), text.getNumBytesAsUTF8(), readers);
}
