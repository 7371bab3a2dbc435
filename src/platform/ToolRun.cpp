/*
 * Turns a tool's raw output and its way of ending into readable text. OutputCapture keeps the
 * beginning and the latest part of the output within a fixed limit, while LineSplitter cuts output
 * into lines for a callback. Both gather bytes first and decode them with textFromBytes later,
 * since a piece may stop in the middle of a character.
 */
#include "platform/ToolRun.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

// With at least 2 bytes, head and tail get one each; a tail limit of 0 would break the ring's
// modulo in append.
OutputCapture::OutputCapture(size_t limitInBytes) : limit(juce::jmax((size_t)2, limitInBytes)) {}

void OutputCapture::append(const void* data, size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    total += size;

    const auto headLimit = limit / 2;

    if (head.getSize() < headLimit)
    {
        auto taken = juce::jmin(size, headLimit - head.getSize());
        head.append(bytes, taken);
        bytes += taken;
        size -= taken;
    }

    if (size == 0)
        return;

    // The rest is kept as a ring of the latest tailLimit bytes.
    const auto tailLimit = limit - headLimit;

    // A piece that fills the tail alone replaces it: only its last tailLimit bytes count, and the
    // ring starts again at 0.
    if (size >= tailLimit)
    {
        tail.replaceAll(bytes + size - tailLimit, tailLimit);
        tailStart = 0;
        return;
    }

    if (tail.getSize() + size <= tailLimit)
    {
        tail.append(bytes, size);
        return;
    }

    // The tail must be full before it wraps, since tailStart marks the oldest byte only in a full
    // ring.
    if (tail.getSize() < tailLimit)
    {
        auto taken = tailLimit - tail.getSize();
        tail.append(bytes, taken);
        bytes += taken;
        size -= taken;
    }

    auto* ring = static_cast<char*>(tail.getData());

    // Overwrites the oldest bytes. With a tail limit of 4 and "abcd" kept, "ef" gives "efcd" and
    // tailStart 2; getText then reads "cd" and "ef".
    for (size_t i = 0; i < size; ++i)
    {
        ring[tailStart] = bytes[i];
        tailStart = (tailStart + 1) % tailLimit;
    }
}

juce::String OutputCapture::getText() const
{
    juce::MemoryBlock text(head);
    const auto kept = (juce::uint64)head.getSize() + tail.getSize();

    // total counts every byte given, so the difference is what was dropped: 100 bytes with a limit
    // of 10 leave a gap of 90.
    if (total > kept)
    {
        juce::String gap;
        gap << "\n[... " << (juce::int64)(total - kept) << gapEnd << "\n";
        text.append(gap.toRawUTF8(), gap.getNumBytesAsUTF8());
    }

    auto* ring = static_cast<const char*>(tail.getData());
    // From the oldest byte to the end, then the wrapped part. Before the ring wraps, tailStart is
    // 0 and the second append adds nothing.
    text.append(ring + tailStart, tail.getSize() - tailStart);
    text.append(ring, tailStart);

    return textFromBytes(text.getData(), text.getSize());
}

juce::String ToolRun::describe() const
{
    juce::String text;

    switch (outcome)
    {
    case Outcome::notAuthorized:
        text = "administrator approval was not given";
        break;
    case Outcome::notStarted:
        text = "could not be started";
        break;
    case Outcome::exited:
        text = "exit status " + juce::String(status);
        break;
    case Outcome::signalled:
        text = "ended by signal " + juce::String(status);
        break;
    case Outcome::lost:
        text = "its end could not be told";
        break;
    }

    if (timedOut)
        text = "it did not end within its time limit and was ended: " + text;

    if (reason.isNotEmpty())
        text << " (" << reason << ")";

    return text;
}

juce::String ToolRun::quoteCommandLine(const juce::StringArray& arguments)
{
    juce::StringArray quoted;

    for (auto& argument : arguments)
    {
        auto plain = argument.isNotEmpty() &&
                     argument.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                           "-_./=:,+@%");
        // Quoted for a POSIX shell: it's becomes 'it'\''s', and an empty argument becomes '' so
        // that it stays visible.
        quoted.add(plain ? argument : "'" + argument.replace("'", "'\\''") + "'");
    }

    return quoted.joinIntoString(" ");
}

// Keeps valid UTF-8 and puts U+FFFD for each byte that fits nowhere. A zero byte is replaced too,
// as it would otherwise end the string early.
juce::String textFromBytes(const void* data, size_t size)
{
    static const char replacement[] = "\xef\xbf\xbd"; // U+FFFD
    auto* bytes = static_cast<const juce::uint8*>(data);
    std::string text;
    text.reserve(size);

    for (size_t i = 0; i < size;)
    {
        auto lead = bytes[i];

        if (lead >= 0x01 && lead < 0x80)
        {
            text += (char)lead;
            ++i;
            continue;
        }

        // The sequence's length, the bits of its lead byte and the least code point it may encode.
        size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                        : lead >= 0xe0 && lead <= 0xef ? 3
                        : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                       : 0;
        juce::uint32 codePoint = lead & (length == 2 ? 0x1f : length == 3 ? 0x0f : 0x07);
        // For c3 a9 the bits give 0xe9, which is at least 0x80 and passes; e0 80 80 gives 0, below
        // 0x800, and is refused as overlong.
        const juce::uint32 least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        auto valid = length > 0 && size - i >= length;

        for (size_t k = 1; valid && k < length; ++k)
        {
            valid = (bytes[i + k] & 0xc0) == 0x80;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3f);
        }

        // Neither an overlong form, nor a surrogate, nor past U+10FFFF.
        valid = valid && codePoint >= least && codePoint <= 0x10ffff &&
                (codePoint < 0xd800 || codePoint > 0xdfff);

        if (valid)
        {
            text.append(reinterpret_cast<const char*>(bytes + i), length);
            i += length;
        }
        else
        {
            // Only one byte is skipped, so a good character after a broken sequence survives: e2
            // 82 41 gives two replacements and then "A".
            text += replacement;
            ++i;
        }
    }

    return juce::String::fromUTF8(text.data(), (int)text.size());
}

void LineSplitter::feed(const char* data, size_t size)
{
    if (onLine == nullptr)
        return;

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] != '\n')
        {
            pending += data[i];
            continue;
        }

        onLine(textFromBytes(pending.data(), pending.size()));
        pending.clear();
    }
}

void LineSplitter::finish()
{
    // Output that ended with a line end leaves nothing pending, so no extra empty line is
    // reported.
    if (onLine != nullptr && !pending.empty())
        onLine(textFromBytes(pending.data(), pending.size()));

    pending.clear();
}
