#include "platform/OutsideFile.h"

#include "platform/OutsideFileReading.h"
#include "platform/ToolRun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "EngineGuard.h" // last: stops the build when a window header came before

// A folder read as every outside file is: its files and folders below it, never through a link, bounded in
// depth, in the number of its files and in their bytes.

using namespace OutsideFileReading;

namespace
{
/** The names in the folder listing, sorted; false (with the folder's problem said) when it holds more
    than the limit: a folder of a million names is refused before it is read. */
bool listNames(DIR* listing, const OutsideFile::FolderLimits& limits, std::vector<std::string>& names,
               OutsideFile::Folder& folder)
{
    while (auto* entry = readdir(listing))
    {
        std::string name(entry->d_name);

        if (name == "." || name == "..")
            continue;

        if ((int)names.size() >= limits.maxFiles)
        {
            folder.problem = "it holds more than " + juce::String(limits.maxFiles) + " files";
            return false;
        }

        names.push_back(name);
    }

    std::sort(names.begin(), names.end());
    return true;
}

/** The file name in the folder open at dir (whose look said info), called inside: opened without following
    a link and without waiting, and read only if it is still a regular file. */
OutsideFile::FolderFile readFolderFile(int dir, const std::string& name, const juce::String& inside,
                                       struct stat& info, const OutsideFile::FolderLimits& limits)
{
    OutsideFile::FolderFile file{inside, {}, {}};
    auto child = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (child < 0)
        file.problem = errno == ELOOP ? juce::String("it is a symbolic link, not a file")
                                      : juce::String(std::strerror(errno));
    else if (fstat(child, &info) != 0 || !S_ISREG(info.st_mode))
        file.problem = refusedKind(info.st_mode);
    else if (info.st_size > limits.maxFileBytes)
        file.problem = tooLarge(info.st_size, limits.maxFileBytes);
    else if (auto failed = readOpened(child, 0, info.st_size, limits.maxFileBytes, file.data);
             failed.isNotEmpty())
        file.problem = failed;
    else if ((juce::int64)file.data.getSize() > limits.maxFileBytes)
        file.problem = grewPast(limits.maxFileBytes);

    if (child >= 0)
        ::close(child);

    return file;
}

/** Reads the folder open at fd (which it closes) into folder, its files' names beginning with prefix. */
void readFolderAt(int fd, const juce::String& prefix, int depth, const OutsideFile::FolderLimits& limits,
                  juce::int64& total, OutsideFile::Folder& folder)
{
    auto* listing = fdopendir(fd);

    if (listing == nullptr)
    {
        folder.problem =
            (prefix.isEmpty() ? juce::String() : prefix + ": ") + juce::String(std::strerror(errno));
        ::close(fd);
        return;
    }

    std::vector<std::string> names;

    if (!listNames(listing, limits, names, folder))
    {
        closedir(listing);
        return;
    }

    for (auto& name : names)
    {
        if (!folder.wasRead())
            break;

        // A name is any bytes: read as text the way every outside text is (JUCE's functions read invalid
        // UTF-8 past its end).
        auto inside = prefix + textFromBytes(name.data(), name.size());
        struct stat info
        {
        };

        if (fstatat(dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            folder.files.push_back({inside, {}, std::strerror(errno)});
            continue;
        }

        if (S_ISDIR(info.st_mode))
        {
            auto child = depth < limits.maxDepth ? openat(dirfd(listing), name.c_str(),
                                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                                 : -1;

            if (child >= 0)
                readFolderAt(child, inside + "/", depth + 1, limits, total, folder);
            else
                folder.files.push_back(
                    {inside,
                     {},
                     depth < limits.maxDepth
                         ? juce::String(std::strerror(errno))
                         : "it is a folder deeper than " + juce::String(limits.maxDepth) + " levels"});

            continue;
        }

        if ((int)folder.files.size() >= limits.maxFiles)
        {
            folder.problem = "it holds more than " + juce::String(limits.maxFiles) + " files";
            break;
        }

        if (!S_ISREG(info.st_mode))
        {
            folder.files.push_back({inside, {}, refusedKind(info.st_mode)});
            continue;
        }

        auto file = readFolderFile(dirfd(listing), name, inside, info, limits);

        if (file.problem.isNotEmpty())
            file.data.reset();
        else if ((total += (juce::int64)file.data.getSize()) > limits.maxTotalBytes)
            folder.problem = "its files hold more than " + juce::String(limits.maxTotalBytes) + " bytes";

        folder.files.push_back(std::move(file));
    }

    closedir(listing);
}
} // namespace

OutsideFile::Folder OutsideFile::readFolder(const juce::File& folder, const FolderLimits& limits, Link link)
{
    Folder result;
    auto fd = ::open(folder.getFullPathName().toRawUTF8(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link == Link::followed ? 0 : O_NOFOLLOW));

    if (fd < 0)
    {
        result.problem = errno == ELOOP ? juce::String("it is a symbolic link, not a folder")
                                        : juce::String(std::strerror(errno));
        return result;
    }

    juce::int64 total = 0;
    readFolderAt(fd, {}, 1, limits, total, result);
    return result;
}
