/*
 * Converts between timestamp text with a numeric offset and times in UTC. The reader checks
 * length, characters, separators and ranges before it builds a time, and isoFromOffsetText chains
 * it to the ISO writer, passing a refusal on as an empty string.
 */
#include "engine/text/TimeText.h"

#include <ctime>

#include "EngineGuard.h" // last: stops the build when a window header came before

std::optional<juce::Time> TimeText::readWithOffset(const juce::String& text)
{
    auto t = text.trim();

    if (t.length() != 25 || !t.containsOnly("0123456789-: +"))
        return std::nullopt;

    auto number = [&](int start, int length) { return t.substring(start, start + length).getIntValue(); };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    auto hours = number(11, 2), minutes = number(14, 2), seconds = number(17, 2);
    auto offset = number(21, 2) * 60 + number(23, 2);

    if (t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != ' ' ||
        (t[20] != '+' && t[20] != '-') || month < 1 || month > 12 || day < 1 || day > 31 || hours > 23 ||
        minutes > 59 || seconds > 60 || year < 1970)
        return std::nullopt;

    // JUCE counts months from 0, and the final false keeps the machine's own time zone out.
    juce::Time utc(year, month - 1, day, hours, minutes, seconds, 0, false);
    // The clock fields were read as if UTC, so the offset is taken off: 20:27:29 +0200 gives
    // offset 120, shift -120 minutes, 18:27:29 UTC.
    auto shift = juce::RelativeTime::minutes(t[20] == '+' ? -offset : offset);
    return utc + shift;
}

juce::String TimeText::toIso8601(juce::Time time)
{
    auto seconds = (std::time_t)(time.toMilliseconds() / 1000);
    std::tm utc{};
    char text[32] = {};

    if (gmtime_r(&seconds, &utc) == nullptr ||
        std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc) == 0)
        return {};

    return juce::String(text) + "+00:00";
}

juce::String TimeText::isoFromOffsetText(const juce::String& text)
{
    auto time = readWithOffset(text);
    return time.has_value() ? toIso8601(*time) : juce::String();
}
