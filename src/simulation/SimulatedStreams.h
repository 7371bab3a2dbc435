#pragma once

#include <functional>
#include <juce_core/juce_core.h>

/** A file read in small pieces over a few seconds, as a slow network would deliver it. */
class SlowStream : public juce::InputStream
{
public:
    explicit SlowStream(std::unique_ptr<juce::InputStream> sourceStream) : source(std::move(sourceStream))
    {
        piece = (int)juce::jmax((juce::int64)1, source->getTotalLength() / 25);
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    int read(void* buffer, int bytes) override
    {
        juce::Thread::sleep(120);
        return source->read(buffer, juce::jmin(bytes, piece));
    }

private:
    std::unique_ptr<juce::InputStream> source;
    int piece = 1;
};

/** A file whose first read is held (until a test lets it go on), as a download that has started. */
class HeldStream : public juce::InputStream
{
public:
    HeldStream(std::unique_ptr<juce::InputStream> sourceStream, std::function<void()> holdFirstRead)
        : source(std::move(sourceStream)), hold(std::move(holdFirstRead))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    int read(void* buffer, int bytes) override
    {
        // Some bytes first, so that a partial download exists while it is held.
        if (source->getPosition() > 0 && hold != nullptr)
            std::exchange(hold, nullptr)();

        return source->read(buffer, juce::jmin(bytes, 1024));
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::function<void()> hold;
};
