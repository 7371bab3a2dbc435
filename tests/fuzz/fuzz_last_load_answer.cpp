// The last load answer that the program kept in the user's support folder (which any program of the user
// can write): the answer, its time and the library it named; and what it kept there of the installed
// package's signature.

#include "engine/administrator/LoadAnswer.h"
#include "engine/image/PackageSignature.h"
#include "engine/text/TimeText.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto now = juce::Time(1765880000000);
    auto started = juce::Time(1765870000000);

    for (auto boot : {std::optional<juce::Time>(started), std::optional<juce::Time>()})
        if (auto kept = LastLoadAnswer::parse(fileText(data, size), now, boot))
            require(kept->kind != LoadAnswer::Kind::notAsked, "a kept answer that was never given");

    auto text = fileText(data, size);
    PackageSignature signature;

    if (InstalledSignature::parse(text, text.upToFirstOccurrenceOf("\n", false, false).trim(), signature))
    {
        require(signature.timestamp.isEmpty() || TimeText::readWithOffset(signature.timestamp).has_value(),
                "a timestamp that is no time");

        if (signature.expires.has_value())
            require(TimeText::toIso8601(*signature.expires).length() <= 40, "an expiry that is no time");
    }

    return 0;
}
