#pragma once

#include <juce_core/juce_core.h>

/** Writes a file for others to read whole or not at all (a report a user sends, saved where root or
    another user may also write): first into a file of its own, made new beside its place (never through a
    link, never into a file someone else made first), readable by its owner alone, written out to the disk;
    then given its name at once. The first file's name is short, whatever the name it is to have, so any
    name that fits the file system fits. The one writer of every file the program produces for others (the
    report, the profile, the login item, the answers it keeps): the counterpart of OutsideFile::read. */
namespace NewFile
{
/** Who may read the file once it has its name. */
enum class Readers
{
    owner,   // its owner alone (0600): a report, which holds what this Mac says of itself
    everyone // anyone the umask lets (0644 less the umask), as a file a program writes usually is
};

struct Written
{
    juce::File file;      // the new file, under its first name
    juce::String problem; // why it could not be written (strerror's words); empty when it was

    bool wasWritten() const { return problem.isEmpty(); }
};

/** Writes size bytes of data into a new file of its own in folder (".vantrel-new.XXXXXX"), readable by its
    owner alone; once it is whole and on the disk, it is given the mode its readers need. */
Written write(const juce::File& folder, const void* data, size_t size, Readers readers = Readers::owner);

/** Writes size bytes of data at target whole or not at all: write in its folder, then replace (a file or a
    link there is replaced, never followed; a folder never). Empty, or why it could not. */
juce::String writeAt(const juce::File& target, const void* data, size_t size,
                     Readers readers = Readers::everyone);

/** text, as UTF-8, at target (writeAt). */
juce::String writeAt(const juce::File& target, const juce::String& text, Readers readers = Readers::everyone);

/** Gives written the name target, replacing a file of that name at once: empty, or why it could not (the
    written file is then removed). */
juce::String replace(const Written& written, const juce::File& target);

/** Gives written the name target only if no file has it, never replacing one (hard links, or where the file
    system has none, the name taken by a new empty file that the written one then replaces): true when it
    did; false with problem empty when the name is taken, or saying why it could not. */
bool takeFreeName(const Written& written, const juce::File& target, juce::String& problem);

/** Removes written (when its name was given to none). */
void discard(const Written& written);
} // namespace NewFile
