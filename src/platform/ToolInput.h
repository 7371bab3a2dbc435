#pragma once

#include "platform/ToolRun.h"

#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
#include <mutex>
#include <thread>

/** A file that a privileged tool reads on its standard input, so that the tool never opens a path that
    the user's processes can change: the program sends its bytes, and the tool holds what came to what the
    program checked.

    It is sent only once the tool asks for it with a line of its own (askedBy), and then it is opened
    afresh, without following a link and without waiting (a FIFO there would otherwise block the sender),
    and sent only when it is a regular file of exactly size bytes; exactly size bytes are sent at most, then
    the tool's input ends. When it is something else, has another size or cannot be read, nothing (or what
    could be read) is sent before the end: the tool must tell for itself that what came is not what it
    expected. A tool reads its input only once it has asked for it: until then the runner holds it back. */
struct ToolInput
{
    juce::File file;
    juce::int64 size = 0;

    /** The line (without its end) with which the tool asks for the file. */
    juce::String askedBy;

    bool isGiven() const { return file != juce::File(); }
};

/** Sends a ToolInput to a tool on a thread of its own, once the tool has asked for it (watch), into a
    descriptor of this process that is non-blocking: the writing end of a pipe that is the tool's standard
    input (which the feeder owns and closes when it is done), or a socket that also carries the tool's
    output (whose writing side it shuts down). A tool that stops reading never holds it: finish stops the
    sending, waits for the thread and closes what the feeder owns. */
class InputFeeder
{
public:
    explicit InputFeeder(const ToolInput& input);
    ~InputFeeder();

    InputFeeder(const InputFeeder&) = delete;
    InputFeeder& operator=(const InputFeeder&) = delete;

    /** The descriptor to send into; ownsDescriptor: a pipe's writing end, closed here when done. */
    void attach(int descriptor, bool ownsDescriptor);

    /** onLine, with the sending begun when the tool writes the input's askedBy line. */
    LineCallback watch(LineCallback onLine);

    /** Stops sending (the tool has ended), waits for the thread and closes what the feeder owns. */
    void finish();

    /** What became of the input, for the log, when not all of it was sent: "it is a FIFO, not a file",
        "the tool never asked for it" … Empty when it was sent whole. */
    juce::String getNote() const;

    /** A wait that the sending thread goes through first, once asked (a simulated program held while it
        should send, as a stopped one would be); it must end when stopping becomes true. */
    void holdBeforeSending(std::function<void(const std::atomic<bool>& stopping)> wait)
    {
        hold = std::move(wait);
    }

    /** Makes a pipe for a tool's standard input: reading end for the tool (close-on-exec; the spawn makes
        it standard input), writing end attached here. The reading end, or -1 (no input, or no pipe). */
    int makePipe();

private:
    void begin();
    void send();
    void endInput();

    const ToolInput input;
    int descriptor = -1;
    bool owns = false;
    std::function<void(const std::atomic<bool>&)> hold;
    std::thread sender;
    std::atomic<bool> stopping{false}, begun{false};
    std::atomic<juce::int64> sent{0};
    mutable std::mutex noteLock;
    juce::String note;
};
