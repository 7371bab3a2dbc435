#include "engine/base/RunLock.h"

#include "platform/Platform.h"
#include "platform/ToolRun.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
volatile std::sig_atomic_t frontRequested = 0;

juce::File lockFile()
{
    return getPlatform().getTemporaryFolder().getChildFile("vantrel.lock");
}

/** What a holder wrote into the lock file: its process, activity and kind, a line each. */
RunLock::Holder readHolder(int fd)
{
    char buffer[512] = {};
    auto got = pread(fd, buffer, sizeof(buffer) - 1, 0);
    return RunLock::parseHolder(textFromBytes(buffer, (size_t)juce::jmax((ssize_t)0, got)));
}
} // namespace

RunLock::Holder RunLock::parseHolder(const juce::String& text)
{
    auto lines = juce::StringArray::fromLines(text);
    Holder holder;
    holder.pid = lines[0].getIntValue();
    holder.activity = lines[1];
    holder.window = lines[2] == "window";
    return holder;
}

int RunLock::openLockFile(int flags, juce::String* problem)
{
    auto file = lockFile();
    auto folder = file.getParentDirectory();
    auto fail = [&](const juce::String& why)
    {
        if (problem != nullptr)
            *problem =
                "Vantrel cannot keep its lock in " + folder.getFullPathName() + " (" + why +
                "), so it cannot make sure that no other copy of it works on the driver at the same time.";
        return -1;
    };

    if ((flags & O_CREAT) != 0)
        folder.createDirectory();

    // The folder must be the user's own, and writable by no one else: otherwise another user could
    // replace the file between two looks. A folder of the user's that a loose umask made writable by the
    // group (umask 002: every user of "staff" on a Mac) is tightened.
    struct stat info
    {
    };

    if (lstat(folder.getFullPathName().toRawUTF8(), &info) != 0)
        return fail(std::strerror(errno));

    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return fail("the folder is not this user's own");

    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        chmod(folder.getFullPathName().toRawUTF8(), info.st_mode & 0755 & ~(mode_t)(S_IWGRP | S_IWOTH)) != 0)
        return fail("others may write to it, and it cannot be changed: " +
                    juce::String(std::strerror(errno)));

    // Never through a link; closed on exec, so that no program started from here keeps holding it.
    auto fd = ::open(file.getFullPathName().toRawUTF8(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);

    if (fd < 0)
        return fail(errno == ELOOP ? juce::String("a link stands where its lock file should be")
                                   : juce::String(std::strerror(errno)));

    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
    {
        ::close(fd);
        return fail("its lock file is not a plain file of this user's");
    }

    if ((info.st_mode & 077) != 0)
        fchmod(fd, 0600);

    return fd;
}

std::unique_ptr<RunLock> RunLock::acquire(const juce::String& activity, bool window, Holder* holder,
                                          juce::String* problem)
{
    auto fd = openLockFile(O_RDWR | O_CREAT, problem);

    // Not held, but the work may go on where it can; the problem says why.
    if (fd < 0)
        return std::unique_ptr<RunLock>(new RunLock(-1));

    // flock belongs to this open file, so even another lock of this same process conflicts with it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (holder != nullptr)
            *holder = readHolder(fd);

        ::close(fd);
        return nullptr;
    }

    juce::String text;
    text << (int)getpid() << "\n" << activity << "\n" << (window ? "window" : "command line") << "\n";
    [[maybe_unused]] auto truncated = ftruncate(fd, 0);
    [[maybe_unused]] auto written = pwrite(fd, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0);
    return std::unique_ptr<RunLock>(new RunLock(fd));
}

std::optional<RunLock::Holder> RunLock::findHolder()
{
    auto fd = openLockFile(O_RDONLY, nullptr);

    if (fd < 0)
        return std::nullopt;

    std::optional<Holder> holder;

    if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        holder = readHolder(fd);

    ::close(fd);
    return holder;
}

juce::String RunLock::describe(const Holder& holder)
{
    juce::String text = "Another copy of Vantrel";

    if (holder.pid > 0)
        text << " (process " << holder.pid << ")";

    text << " is " << (holder.activity.isNotEmpty() ? holder.activity : juce::String("busy with the driver"))
         << ". Wait until it has finished, then try again.";
    return text;
}

void RunLock::askToComeToFront(const Holder& holder)
{
    if (holder.window && holder.pid > 0 && getPlatform().isCopyOfThisProgram(holder.pid))
        kill(holder.pid, SIGUSR1);
}

void RunLock::listenForFrontRequests()
{
    std::signal(SIGUSR1, [](int) { frontRequested = 1; });
}

bool RunLock::takeFrontRequest()
{
    auto requested = frontRequested != 0;
    frontRequested = 0;
    return requested;
}

RunLock::~RunLock()
{
    if (fd < 0)
        return;

    [[maybe_unused]] auto truncated = ftruncate(fd, 0);
    ::close(fd);
}
