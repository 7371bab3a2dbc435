#include "engine/image/DownloadOutcome.h"

#include "engine/text/Sentence.h"
#include "engine/text/VisibleText.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** The reason phrase of the statuses a web server commonly answers a download with. */
juce::String reasonPhrase(int status)
{
    switch (status)
    {
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return {};
    }
}

juce::String describeSize(juce::int64 bytes)
{
    return juce::File::descriptionOfSizeInBytes(bytes);
}
} // namespace

juce::String DownloadOutcome::headline() const
{
    switch (kind)
    {
    case Kind::saved:
    case Kind::cancelled:
        return {};
    case Kind::couldNotSave:
        return "Failed saving driver.";
    case Kind::notDiskImage:
    case Kind::couldNotConnect:
    case Kind::httpStatus:
    case Kind::stalled:
    case Kind::brokenOff:
    case Kind::redirectRefused:
        break;
    }

    return "Unable to download driver.";
}

juce::String DownloadOutcome::cause() const
{
    // The reason may be the server's (a redirect's address) or the connection's: shown, never acted on.
    auto reason = visibleText(this->reason);
    auto host = visibleText(juce::URL(address).getDomain());
    auto server = host.isNotEmpty() ? "the server " + host : juce::String("the server");

    switch (kind)
    {
    case Kind::saved:
        return "The disk image was saved (" + describeSize(received) + ").";
    case Kind::cancelled:
        return "The download was cancelled.";
    case Kind::notDiskImage:
        return "What " + server + " sent (" + describeSize(received) +
               ") is not a disk image: an error or sign-in page, most likely.";
    case Kind::couldNotConnect:
        return "Could not connect to " + server + (reason.isNotEmpty() ? ": " + reason : juce::String()) +
               ". Check the internet connection, then try again.";
    case Kind::httpStatus:
    {
        auto phrase = reasonPhrase(httpStatus);
        return "The server " + host + " answered " + juce::String(httpStatus) +
               (phrase.isNotEmpty() ? " (" + phrase + ")" : juce::String()) + " instead of the disk image.";
    }
    case Kind::stalled:
        return "Nothing arrived from " + server + " for " +
               (silenceLimitMs % 1000 == 0 ? juce::String(silenceLimitMs / 1000)
                                           : juce::String(silenceLimitMs / 1000.0, 1)) +
               " seconds, after " + describeSize(received) + ".";
    case Kind::brokenOff:
        return asSentence("The download broke off after " + describeSize(received) +
                          (total >= 0 ? " of " + describeSize(total) : juce::String()) +
                          (reason.isNotEmpty() ? ": " + reason : juce::String()));
    case Kind::redirectRefused:
        return asSentence(reason);
    case Kind::couldNotSave:
        return asSentence("The disk image could not be written" +
                          (reason.isNotEmpty() ? ": " + reason : juce::String()));
    }

    return {};
}

juce::String DownloadOutcome::describe() const
{
    auto first = headline();
    return first.isNotEmpty() ? first + "\n\n" + cause() : cause();
}

/** Watches the download from beside it: reports what has arrived every 100 ms, and ends the download when
    nothing has arrived for the silence limit (before the answer's headers, after them, or in the middle of
    the body), or when asked to stop, by cancelling the request so that a read or connect waiting on a
    silent server returns. */
