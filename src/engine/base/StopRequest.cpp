#include "engine/base/StopRequest.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
volatile std::sig_atomic_t requestedBy = 0;
std::atomic<const char*> finishingMessage{nullptr};

void onSignal(int signal)
{
    requestedBy = signal;

    // write(2) and atomic loads are safe in a signal handler.
    if (auto* message = finishingMessage.exchange(nullptr)) [[maybe_unused]]
        auto written = write(STDERR_FILENO, message, std::strlen(message));
}
} // namespace

void StopRequest::listen()
{
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);

    // No SA_RESTART: a read that waits for the user's answer returns, so that Ctrl-C at a question stops.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopRequest::getSignal()
{
    return requestedBy;
}

void StopRequest::set(int signal)
{
    requestedBy = signal;
}

void StopRequest::setFinishingMessage(const char* message)
{
    finishingMessage = message;
}

int StopRequest::exitStatusFor(int signal)
{
    return 128 + signal;
}
