// The last load answer that the program kept in the user's support folder (which any program of the user
// can write): the answer, its time and the library it named.

#include "engine/administrator/LoadAnswer.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto now = juce::Time(1765880000000);
    auto started = juce::Time(1765870000000);

    for (auto boot : {std::optional<juce::Time>(started), std::optional<juce::Time>()})
        if (auto kept = LastLoadAnswer::parse(fileText(data, size), now, boot))
            require(kept->kind != LoadAnswer::Kind::notAsked, "a kept answer that was never given");

    return 0;
}
