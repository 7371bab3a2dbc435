#pragma once

#include <juce_core/juce_core.h>

/** Writes a file that the program produces for others to read (a report, a profile, the login item, the
    answers it keeps): whole or not at all. The bytes go into a new file of its own beside the file's place
    (made new, so never through a link or into a file someone else made first, which matters when root
    writes into a folder others can write), readable by its owner alone until it is whole and on the disk;
    then it is given its mode and renamed into place, where it replaces a file or a link (never followed),
    never a folder. The counterpart of OutsideFile::read, which reads what others may have made. */
namespace ProducedFile
{
/** Who may read the file once it is in place. */
enum class Readers
{
    owner,   // its owner alone (0600): a report, which holds what this Mac says of itself
    everyone // anyone the umask lets (0644 less the umask), as a file the program writes usually is
};

/** Writes size bytes of data at file; fails, the system's words in its message, when it could not. */
juce::Result write(const juce::File& file, const void* data, size_t size,
                   Readers readers = Readers::everyone);

/** text as UTF-8. */
juce::Result write(const juce::File& file, const juce::String& text, Readers readers = Readers::everyone);
} // namespace ProducedFile
