/*
 * Lets one copy of the program at a time work on the driver, using an exclusive flock on a file in
 * the temporary folder. The lock alone decides who may run; the text in the file only tells others
 * who holds it. acquire() returns an object that keeps the lock until it is destroyed, and
 * findHolder() looks without taking it over. A refused copy can signal the holder's window, which
 * picks the request up through takeFrontRequest().
 */
#include "RunLock.h"

#include "Platform.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    // Reading one byte less than the buffer holds keeps a terminating zero. A failed read gives
    // -1, which is raised to 0 below and yields an empty holder.
    auto got = pread(fd, buffer, sizeof(buffer) - 1, 0);
    auto lines =
        juce::StringArray::fromLines(juce::String::fromUTF8(buffer, (int)juce::jmax((ssize_t)0, got)));

    RunLock::Holder holder;
    holder.pid = lines[0].getIntValue();
    holder.activity = lines[1];
    holder.window = lines[2] == "window";
    return holder;
}
} // namespace

std::unique_ptr<RunLock> RunLock::acquire(const juce::String& activity, bool window, Holder* holder)
{
    auto file = lockFile();
    file.getParentDirectory().createDirectory();

    // Closed on exec: no program started from here may keep holding it.
    auto fd = ::open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (fd < 0)
        return nullptr;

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
    // Done only with the lock held. Emptying the file first keeps the end of a longer earlier text
    // from remaining after the new one.
    [[maybe_unused]] auto truncated = ftruncate(fd, 0);
    [[maybe_unused]] auto written = pwrite(fd, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0);
    return std::unique_ptr<RunLock>(new RunLock(fd));
}

std::optional<RunLock::Holder> RunLock::findHolder()
{
    auto fd = ::open(lockFile().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    std::optional<Holder> holder;

    // A shared lock is refused only while someone holds the exclusive one, so two lookups do not
    // mistake each other for a holder.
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
    // kill() treats 0 and negative numbers as process groups, so only a positive pid is used.
    if (holder.window && holder.pid > 0)
        kill(holder.pid, SIGUSR1);
}

void RunLock::listenForFrontRequests()
{
    // Must run before a request can arrive, since SIGUSR1 ends a process that has no handler. The
    // handler only sets a flag.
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
    // Emptied before closing releases the lock; afterwards this could wipe the next holder's text.
    [[maybe_unused]] auto truncated = ftruncate(fd, 0);
    ::close(fd);
}
