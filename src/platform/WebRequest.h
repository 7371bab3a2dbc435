#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** One HTTP GET, as the download makes it: no redirect is followed (the caller checks each one), the
    answer is asked for as it is ("Accept-Encoding: identity", so that the length received is the length
    announced), and the body is read as it arrives. */
class WebRequest
{
public:
    virtual ~WebRequest() = default;

    /** Sends the request and waits for the answer's headers. False when no answer came: the connection
        failed or timed out, or the request was cancelled. */
    virtual bool connect() = 0;

    virtual int getStatusCode() = 0;

    /** A header of the answer ("Location"); empty when there is none. */
    virtual juce::String getResponseHeader(const juce::String& name) = 0;

    /** The announced length of the body; -1 when none was announced. */
    virtual juce::int64 getTotalLength() = 0;

    /** Reads the body into buffer: returns as soon as anything has arrived (at most size bytes), 0 at the
        body's end, -1 when the transfer failed or was cancelled. */
    virtual int readSome(void* buffer, int size) = 0;

    /** Ends a connect() or readSome() that waits, at once; callable from any thread. */
    virtual void cancel() = 0;

    /** After a connect() or readSome() that failed: what the network layer said of it ("Connection
        refused"), when it said anything. */
    virtual juce::String describeError() { return {}; }
};

/** The request made with JUCE's own stream (on macOS: NSURLSession). Its reads wait for all the bytes
    asked for, so this asks for few bytes while they come slowly and for more while they come fast: each
    read returns within about a second on a slow link. */
std::unique_ptr<WebRequest> makeJuceWebRequest(const juce::URL& address, int connectTimeoutMs);
