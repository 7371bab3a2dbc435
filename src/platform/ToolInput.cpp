#include "platform/ToolInput.h"

#include "platform/OutsideFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "EngineGuard.h" // last: stops the build when a window header came before

InputFeeder::InputFeeder(const ToolInput& toSend) : input(toSend) {}

InputFeeder::~InputFeeder()
{
    finish();
}

void InputFeeder::attach(int fd, bool ownsDescriptor)
{
    descriptor = fd;
    owns = ownsDescriptor;

    if (owns)
        return;

#if defined(SO_NOSIGPIPE)
    // A socket's reader that has gone ends a write with EPIPE, not with a signal that ends the program.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif

    // Fewer, larger hand-overs: macOS gives a local stream socket 8 KiB to send by default
    // (net.local.stream.sendspace); a failure leaves it so.
    int bytes = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
}

int InputFeeder::makePipe()
{
    int ends[2];

    if (!input.isGiven() || pipe(ends) != 0)
        return -1;

    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL, 0) | O_NONBLOCK);
#if defined(F_SETPIPE_SZ)
    // Fewer, larger hand-overs to the reader (Linux; a failure leaves the default size).
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
#endif
    attach(ends[1], true);
    return ends[0];
}

LineCallback InputFeeder::watch(LineCallback onLine)
{
    if (!input.isGiven())
        return onLine;

    return [this, onLine = std::move(onLine)](const juce::String& line)
    {
        if (!begun && line == input.askedBy)
            begin();

        if (onLine != nullptr)
            onLine(line);
    };
}

void InputFeeder::begin()
{
    begun = true;

    if (descriptor < 0)
    {
        std::lock_guard<std::mutex> lock(noteLock);
        note = "there was no way to send it";
        return;
    }

    sender = std::thread([this] { send(); });
}

void InputFeeder::send()
{
    // A reader that has gone makes a write fail (EPIPE); the signal that comes with it on a pipe is this
    // thread's own, and stays blocked here.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    if (hold != nullptr)
        hold(stopping);

    auto fail = [this](const juce::String& why)
    {
        std::lock_guard<std::mutex> lock(noteLock);
        note = why;
    };

    juce::int64 size = 0;
    juce::String problem;
    auto file = OutsideFile::openPlainFile(input.file, size, problem);

    if (file < 0)
        fail("it was not sent: " + problem);
    else if (size != input.size)
        fail("it was not sent: it holds " + juce::String(size) + " bytes, not the " +
             juce::String(input.size) + " that were checked");

    std::vector<char> buffer(file >= 0 && size == input.size ? (size_t)1 << 20 : 0);

    while (!buffer.empty() && sent < input.size && !stopping)
    {
        auto wanted = (size_t)juce::jmin((juce::int64)buffer.size(), input.size - sent);
        auto got = pread(file, buffer.data(), wanted, (off_t)sent.load());

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
        {
            fail(got == 0 ? "it ended after " + juce::String(sent.load()) + " bytes"
                          : "it could not be read after " + juce::String(sent.load()) +
                                " bytes: " + juce::String(std::strerror(errno)));
            break;
        }

        for (ssize_t done = 0; done < got && !stopping;)
        {
            auto wrote = write(descriptor, buffer.data() + done, (size_t)(got - done));

            if (wrote > 0)
            {
                done += wrote;
                sent += wrote;
                continue;
            }

            if (wrote < 0 && errno == EINTR)
                continue;

            if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                pollfd writable{descriptor, POLLOUT, 0};
                poll(&writable, 1, 100);
                continue;
            }

            fail("the tool stopped reading it after " + juce::String(sent.load()) + " bytes");
            stopping = true;
        }
    }

    if (stopping && sent < input.size && getNote().isEmpty())
        fail("the tool ended after " + juce::String(sent.load()) + " bytes of it");

    if (file >= 0)
        ::close(file);

    endInput();
}

void InputFeeder::endInput()
{
    if (descriptor < 0)
        return;

    if (owns)
    {
        ::close(descriptor);
        descriptor = -1;
    }
    else
    {
        shutdown(descriptor, SHUT_WR);
    }
}

void InputFeeder::finish()
{
    stopping = true;

    if (sender.joinable())
        sender.join();
    else if (input.isGiven() && !begun)
    {
        std::lock_guard<std::mutex> lock(noteLock);
        note = "the tool never asked for it";
    }

    if (owns && descriptor >= 0)
    {
        ::close(descriptor);
        descriptor = -1;
    }
}

juce::String InputFeeder::getNote() const
{
    std::lock_guard<std::mutex> lock(noteLock);
    return note;
}
