#pragma once

#include <juce_core/juce_core.h>
#include <limits>
#include <optional>
#include <sys/types.h>
#include <vector>

/** Reads a file that someone else may have made or replaced: the administrator record, the last load
    answer, a plist of the image. It is opened without following a link and without waiting (a FIFO
    there would otherwise block the reader for good), and read only when it is a regular file of at most
    a given size. */
namespace OutsideFile
{
struct Read
{
    enum class Outcome
    {
        absent, // no file there
        read,   // text holds the file
        refused // something else is there: problem says what
    };

    Outcome outcome = Outcome::absent;
    juce::String text;
    juce::String problem; // for people and the log: "it is a FIFO, not a file", "it holds 300 MB" …
    uid_t owner = 0;
    mode_t mode = 0;
    juce::int64 size = 0;    // the file's size when it was opened
    juce::int64 leftOut = 0; // readEnd: how much of its beginning was not read

    bool wasRead() const { return outcome == Outcome::read; }
};

Read read(const juce::File& file, juce::int64 maxBytes);

/** The end of a file of any size, read as read() reads: at most its last maxBytes, from the first line
    that begins within them (a line longer than that is cut where a character begins), never more than
    maxBytes even when the file grows meanwhile. leftOut says how much of its beginning was not read. */
Read readEnd(const juce::File& file, juce::int64 maxBytes);

/** Whether a link in the place of what is read is followed (only where the one who names the place is
    the one who reads it, as a maintainer naming a report on the command line). */
enum class Link
{
    refused,
    followed
};

/** A file's bytes, as they are, read as read() reads them (text stays empty); with Link::followed, a link
    in its place is followed to the file it names, which must be a regular file all the same. */
struct Bytes
{
    Read::Outcome outcome = Read::Outcome::absent;
    juce::MemoryBlock data;
    juce::String problem;

    bool wasRead() const { return outcome == Read::Outcome::read; }
};

Bytes readBytes(const juce::File& file, juce::int64 maxBytes, Link link = Link::refused);

/** The files of a folder and of the folders in it, none reached through a link: each by its path inside
    the folder ("tools/firewire.json"), in the order of their names. Only regular files are opened (never
    waiting); a link, a FIFO, a device or a socket is named with what it is and never opened, nor is a
    file larger than maxFileBytes, or a folder deeper than maxDepth. Reading ends, problem saying why,
    when the files pass maxFiles or their bytes maxTotalBytes. */
struct FolderLimits
{
    int maxFiles = 256;
    juce::int64 maxFileBytes = 8 * 1024 * 1024;
    juce::int64 maxTotalBytes = 32 * 1024 * 1024;
    int maxDepth = 4;
};

struct FolderFile
{
    juce::String name;      // "tools/firewire.json"
    juce::MemoryBlock data; // what it holds, when problem is empty
    juce::String problem;   // "it is a symbolic link, not a file", …
};

struct Folder
{
    std::vector<FolderFile> files;
    juce::String problem; // the folder could not be read, or a limit was passed

    bool wasRead() const { return problem.isEmpty(); }
};

Folder readFolder(const juce::File& folder, const FolderLimits& limits, Link link = Link::refused);

/** The SHA-256 of a file, in lower-case hex, read as read() reads (a regular file, no link followed, never
    waiting); hex is empty and problem says why when it could not be read. A file of more than maxBytes is
    not read (nor one that grows past them while it is read): tooLarge, with its size (as far as it was
    read). */
struct Hash
{
    juce::String hex;
    juce::String problem;
    juce::int64 size = 0;
    bool tooLarge = false;
};

Hash sha256(const juce::File& file, juce::int64 maxBytes = std::numeric_limits<juce::int64>::max());

/** The last count bytes of a regular file, and its size, opened as read() opens a file (no link
    followed, never waiting on a FIFO or a device); problem says why not, and is empty when nothing is
    there. A file shorter than count gives all of it. */
struct Tail
{
    juce::MemoryBlock bytes;
    juce::int64 size = 0;
    bool absent = false;
    juce::String problem;

    bool wasRead() const { return !absent && problem.isEmpty(); }
};

Tail readTail(const juce::File& file, size_t count);

/** Whether two paths name the same file (the same device and inode, links followed): the same image under
    two spellings of its path. False when either cannot be looked at. */
bool isSameFile(const juce::File& a, const juce::File& b);

/** Whether file (links followed) is a regular file that this process's real user owns. */
bool isOwnRegularFile(const juce::File& file);

/** Opens file for reading when it is a regular file, not following a link and never waiting on a FIFO: the
    open descriptor (close-on-exec; the caller closes it) with its size in size, or -1 with why it was
    refused in problem ("it is a FIFO, not a file"; "there is no file there" when nothing is). What counts
    is what was opened: it is checked again once open. */
int openPlainFile(const juce::File& file, juce::int64& size, juce::String& problem);

/** Who owns folder and its mode, without following a link; empty when it is no folder (or a link). */
std::optional<std::pair<uid_t, mode_t>> folderOwnerAndMode(const juce::File& folder);
} // namespace OutsideFile
