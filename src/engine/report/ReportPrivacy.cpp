#include "engine/report/DiagnosticReport.h"

#include "engine/base/DriverFiles.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

// What of the user a report keeps: the home folder's path and the user's names, replaced only where they
// stand for the user.

namespace
{
/** Whether c continues a word or a name: a letter, a digit, an underscore, or any character beyond ASCII
    (whose class the C library's locale may not know). */
bool isWordCharacter(juce::juce_wchar c)
{
    return c >= 0x80 || c == '_' || juce::CharacterFunctions::isLetterOrDigit(c);
}

/** text with every whole-word occurrence of word replaced where stands says it stands for the user (told
    the text and where the word begins). */
juce::String replaceWhere(const juce::String& text, const juce::String& word, const juce::String& replacement,
                          const std::function<bool(const juce::String&, int)>& stands)
{
    if (word.isEmpty() || !text.contains(word))
        return text;

    juce::String result;
    int from = 0;

    for (int at; (at = text.indexOf(from, word)) >= 0;)
    {
        auto end = at + word.length();
        auto wholeWord = (at == 0 || !isWordCharacter(text[at - 1])) &&
                         (end >= text.length() || !isWordCharacter(text[end]));
        result << text.substring(from, at) << (wholeWord && stands(text, at) ? replacement : word);
        from = end;
    }

    return result + text.substring(from);
}

/** Whether text, just before at, ends with one of markers (ignoring case). */
bool follows(const juce::String& text, int at, const juce::StringArray& markers)
{
    for (auto& marker : markers)
        if (at >= marker.length() && text.substring(at - marker.length(), at).equalsIgnoreCase(marker))
            return true;

    return false;
}

/** What comes before a name where it stands for the user. */
const juce::StringArray homeMarkers{"/Users/"};
const juce::StringArray ownerMarkers{"owner ", "owner: ", "owner=", "\"owner\": \"", "owned by "};
const juce::StringArray consoleMarkers{"console user ",
                                       "console user: ", "consoleUser=", "\"consoleUser\": \""};
const juce::StringArray logMarkers{"user ", "user: ", "user=", "\"user\": \""};

/** The words of the driver's own paths, as items.txt and the status name them: a name that is one of
    them stands for the user only where nothing else can. */
const juce::StringArray& driverWords()
{
    static const juce::StringArray words = []
    {
        juce::StringArray found{"Contents", "MacOS", "Info", "plist"};

        for (auto& item : DriverFiles::getItems())
            for (auto& word : juce::StringArray::fromTokens(item.path, "/ .-_{}", ""))
                found.addIfNotAlreadyThere(word, true);

        found.removeEmptyStrings();
        return found;
    }();
    return words;
}

/** Whether the user's home is a folder the driver's items are in (a home of "/" or "/Library"): its path
    then stands for the driver as much as for the user, and is kept. */
bool holdsDriverItems(const juce::String& home)
{
    for (auto& item : DriverFiles::getItems())
        if (item.getInstalledPath().startsWith(home.trimCharactersAtEnd("/") + "/"))
            return true;

    return false;
}

/** text as JUCE writes it inside a JSON string: "\u00e9" for "é". */
juce::String jsonForm(const juce::String& text)
{
    auto quoted = juce::JSON::toString(juce::var(text));
    return quoted.substring(1, quoted.length() - 1);
}

} // namespace

DiagnosticReport::Privacy DiagnosticReport::Privacy::ofThisUser()
{
    Privacy privacy;
    privacy.home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    privacy.names = getPlatform().getUserNames();
    return privacy;
}

juce::String DiagnosticReport::Privacy::apply(const juce::String& text, Source source) const
{
    auto result = text;
    auto anywhere = [](const juce::String&, int) { return true; };

    // Each as it is, and as JSON writes it.
    auto forms = [](const juce::String& word)
    {
        juce::StringArray both{word, jsonForm(word)};
        both.removeDuplicates(false);
        return both;
    };

    if (home.length() > 1 && !holdsDriverItems(home))
        for (auto& form : forms(home))
            result = replaceWhere(result, form, "~", anywhere);

    // Longer names first: "Alice Smith" before "Alice".
    auto sorted = names;
    sorted.removeEmptyStrings();
    std::sort(sorted.begin(), sorted.end(),
              [](const juce::String& a, const juce::String& b) { return a.length() > b.length(); });

    for (auto& name : sorted)
    {
        // A short name, or a word of the driver's paths, is the user's only in a home's path or as an owner.
        auto ordinary = name.length() >= 3 && !driverWords().contains(name, true);
        auto stands = [&](const juce::String& in, int at)
        {
            return follows(in, at, homeMarkers) || follows(in, at, ownerMarkers) ||
                   (ordinary && (follows(in, at, consoleMarkers) ||
                                 (source == Source::log && follows(in, at, logMarkers))));
        };

        for (auto& form : forms(name))
            result = replaceWhere(result, form, "<user>", stands);
    }

    return result;
}

void DiagnosticReport::keepPrivate(const Privacy& privacy)
{
    // The logs' own lines may name the user as such.
    auto isLogEntry = [](const juce::String& name)
    { return name == "install.log" || name == "administrator-record.log"; };

    for (auto& entry : entries)
    {
        auto text = textFromBytes(entry.data.getData(), entry.data.getSize());
        auto kept =
            privacy.apply(text, isLogEntry(entry.name) ? Privacy::Source::log : Privacy::Source::answer);

        if (kept != text)
            entry.data = juce::MemoryBlock(kept.toRawUTF8(), kept.getNumBytesAsUTF8());
    }
}
