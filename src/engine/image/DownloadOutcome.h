#pragma once

#include <juce_core/juce_core.h>

/** How long a download waits for each thing, in milliseconds. */
struct DownloadLimits
{
    int connect = 30000; // to connect to the server
    int silence = 30000; // without receiving anything, at any point
    int mount = 120000;  // for the volume to appear once the image was opened
};

/** How a download ended, and why. */
struct DownloadOutcome
{
    enum class Kind
    {
        saved,           // the image arrived whole and is in place
        notDiskImage,    // what arrived whole is not a disk image (an error or sign-in page)
        couldNotConnect, // no answer: reason says what the network layer said, when it said anything
        httpStatus,      // the server answered with an error status (httpStatus)
        stalled,         // nothing arrived for the silence limit
        brokenOff,       // the transfer ended before the whole image had arrived
        redirectRefused, // a redirect left https, or there were too many
        couldNotSave,    // the image could not be written (reason: the system's words)
        cancelled        // stopped by the caller
    };

    Kind kind = Kind::saved;
    int httpStatus = 0;
    juce::String reason;
    juce::String address; // the address that answered last
    juce::int64 received = 0, total = -1;
    int silenceLimitMs = 0;

    bool succeeded() const { return kind == Kind::saved; }

    /** What the user is told first: "Unable to download driver." or "Failed saving driver."; empty when
        the image was saved or the download was cancelled. */
    juce::String headline() const;

    /** Why, in a sentence for people: "The server answered 404 (Not Found)." and so on. */
    juce::String cause() const;

    /** The headline and the cause, for a message box, the command line and the log. */
    juce::String describe() const;
};
