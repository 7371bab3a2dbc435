#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** Times as text, in the forms that this program reads and writes. */
namespace TimeText
{
/** "2026-07-27 18:27:29 +0000", as pkgutil prints a certificate's dates and the administrator scripts
    note when a run started (date '+%Y-%m-%d %H:%M:%S %z'), as a time; nothing for any other text. */
std::optional<juce::Time> readWithOffset(const juce::String& text);

/** ISO 8601 in UTC with its offset, to the second: "2026-07-27T18:27:29+00:00". Texts of this form sort as
    the times they name (an inventory compares them so). */
juce::String toIso8601(juce::Time time);

/** readWithOffset's text as ISO 8601 (toIso8601); empty when it is not such a time. */
juce::String isoFromOffsetText(const juce::String& text);
} // namespace TimeText
