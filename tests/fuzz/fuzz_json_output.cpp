// --status --json, which others' programs parse: valid JSON whatever the paths and names hold.

#include "engine/status/StatusWords.h"
#include "fuzz/FuzzSupport.h"

namespace
{
/** Whether text is JSON as the standard has it, as far as what the status writes goes: only JSON's
    escapes, and no control character standing bare inside a string. */
bool isStrictJson(const juce::String& json)
{
    auto inString = false;

    for (auto p = json.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (!inString)
        {
            inString = c == '"';
            continue;
        }

        if (c == '"')
            inString = false;
        else if (c < 0x20)
            return false;
        else if (c == '\\')
        {
            auto escaped = p.getAndAdvance();

            if (!juce::String("\"\\/bfnrtu").containsChar(escaped))
                return false;
        }
    }

    return !inString;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parts = juce::StringArray::fromTokens(toolText(data, size), juce::String::charToString(1), {});
    DriverStatus status;
    status.items.push_back({parts[0], true, false});
    status.bundleIdentifier = parts[1];
    status.shortVersion = parts[2];
    status.teamIdentifier = parts[3];
    status.firewire.bus = true;
    status.firewire.devices.add(parts[4]);
    status.loadProblem = parts[5];
    auto json = StatusWords::toJson(status);

    require(isStrictJson(json), "invalid JSON");

    // JUCE's reader, the check below, does not join the two halves of a character beyond U+FFFF (which
    // the writer rightly writes as a surrogate pair): the texts come back through it only without them.
    for (auto& part : parts)
        for (auto p = part.getCharPointer(); !p.isEmpty();)
            if (p.getAndAdvance() > 0xffff)
                return 0;

    auto parsed = juce::JSON::parse(json);
    require(parsed["items"][0]["path"].toString() == parts[0], "a path that does not come back");
    require(parsed["bundleIdentifier"].toString() == parts[1] || parts[1].isEmpty(),
            "an identifier that does not come back");
    return 0;
}
