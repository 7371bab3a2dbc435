#include "engine/report/DiagnosticReport.h"

#include "platform/NewFile.h"
#include "platform/OutsideFile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include "EngineGuard.h" // last: stops the build when a window header came before

// The report as a file: written as a zip, whole or not at all, and read back from a zip or a folder of its
// entries, boundedly and from nothing but the report itself.

namespace
{
/** Why bytes are no text of a report's entry (which this program writes as UTF-8 without a NUL byte): a
    NUL byte (UTF-16 holds one in every character of ASCII), or bytes that are no UTF-8; empty when they
    are its text. */
juce::String whyNoText(const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return {};

    if (std::memchr(data.getData(), 0, data.getSize()) != nullptr)
        return "it is no UTF-8 text: it holds a NUL byte, as UTF-16 and binary data do";

    // textFromBytes keeps valid UTF-8 as it is and turns everything else into U+FFFD: the same bytes back
    // are valid UTF-8.
    auto text = textFromBytes(data.getData(), data.getSize());

    if ((size_t)text.getNumBytesAsUTF8() != data.getSize() ||
        std::memcmp(text.toRawUTF8(), data.getData(), data.getSize()) != 0)
        return "it is no UTF-8 text: it holds bytes that UTF-8 does not have";

    return {};
}

/** report, when it holds what every report of this program does; else empty, problem saying why. */
std::optional<DiagnosticReport> ofThisProgram(DiagnosticReport report, juce::String& problem)
{
    auto has = [&report](const char* name)
    { return report.find(name) != nullptr || report.whyUnreadable(name).isNotEmpty(); };

    if (!has("summary.txt") && !has("system.json"))
        return (problem = "it is no report of this program (it has neither summary.txt nor system.json)"),
               std::nullopt;

    return report;
}

/** An entry name this program writes: letters, digits and ". _ - /", no empty, "." or ".." part, at most 200
    bytes. Checked byte by byte, before any of JUCE's String functions reads it: a zip's names are any bytes,
    which JUCE keeps as they came, and its functions read a name that is no UTF-8 past its end (found by
    fuzzing: a lone 0xaf in a name). */
bool isEntryName(const juce::String& name)
{
    static const char allowed[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
    const std::string_view bytes(name.toRawUTF8());

    if (bytes.empty() || bytes.size() > 200)
        return false;

    for (size_t begin = 0, end; begin <= bytes.size(); begin = end + 1)
    {
        end = std::min(bytes.find('/', begin), bytes.size());
        auto part = bytes.substr(begin, end - begin);

        if (part.empty() || part == "." || part == ".." ||
            part.find_first_not_of(allowed) != std::string_view::npos)
            return false;
    }

    return true;
}

/** Whether a zip's name (any bytes) names a folder: it ends with "/". */
bool isFolderName(const juce::String& name)
{
    const std::string_view bytes(name.toRawUTF8());
    return !bytes.empty() && bytes.back() == '/';
}

/** Adds what was read of the entry name to report: its bytes, or why they cannot be read. */
void addRead(DiagnosticReport& report, const juce::String& name, const juce::MemoryBlock& data,
             const juce::String& problem)
{
    auto why = problem.isNotEmpty() ? problem : whyNoText(data);

    if (why.isEmpty())
        report.add(name, data);
    else
        report.unreadable.push_back({name, why});
}

/** The report's entries as one zip; empty when it could not be put together. */
std::unique_ptr<juce::MemoryOutputStream> zipOf(const std::vector<DiagnosticReport::Entry>& entries)
{
    juce::ZipFile::Builder builder;
    auto now = juce::Time::getCurrentTime();

    // The streams read the entries in place (JUCE's copy of an empty block would read a null pointer);
    // the entries outlive the builder.
    for (auto& entry : entries)
        builder.addEntry(new juce::MemoryInputStream(entry.data.getData(), entry.data.getSize(), false), 9,
                         entry.name, now);

    auto zip = std::make_unique<juce::MemoryOutputStream>();

    if (!builder.writeToStream(*zip, nullptr))
        return nullptr;

    return zip;
}

juce::String notWritten(const juce::File& destination, const juce::String& why)
{
    return "The report could not be written to " + destination.getFullPathName() + " (" + why + ").";
}
} // namespace

juce::Result DiagnosticReport::save(const juce::File& destination) const
{
    auto zip = zipOf(entries);

    if (zip == nullptr)
        return juce::Result::fail("The report could not be put together.");

    // Renamed into place, whole: a file there is replaced only now.
    auto written = NewFile::write(destination.getParentDirectory(), zip->getData(), zip->getDataSize());
    auto problem = written.wasWritten() ? NewFile::replace(written, destination) : written.problem;
    return problem.isEmpty() ? juce::Result::ok() : juce::Result::fail(notWritten(destination, problem));
}

DiagnosticReport::Saved DiagnosticReport::saveInFolder(const juce::File& folder, juce::Time when) const
{
    Saved saved;
    auto zip = zipOf(entries);

    if (zip == nullptr)
    {
        saved.problem = "The report could not be put together.";
        return saved;
    }

    auto written = NewFile::write(folder, zip->getData(), zip->getDataSize());

    if (!written.wasWritten())
    {
        saved.problem = notWritten(folder, written.problem);
        return saved;
    }

    // The first free name of "Vantrel Report 2026-12-16 101500.zip", "… 2.zip", "… 3.zip" …
    auto first = defaultFileName(when);
    juce::String problem;

    for (int number = 1; number <= 1000; ++number)
    {
        saved.file = folder.getChildFile(
            number == 1 ? first : first.dropLastCharacters(4) + " " + juce::String(number) + ".zip");

        if (NewFile::takeFreeName(written, saved.file, problem))
            return saved;

        if (problem.isNotEmpty())
            break;
    }

    NewFile::discard(written);
    saved.problem = notWritten(
        saved.file, problem.isNotEmpty() ? problem : juce::String("every name of this second is taken"));
    return saved;
}

std::optional<DiagnosticReport> DiagnosticReport::fromZip(const juce::MemoryBlock& zip, juce::String& problem)
{
    if ((juce::int64)zip.getSize() > maxTotalSize)
        return (problem = "it holds " + juce::String((juce::int64)zip.getSize()) + " bytes, more than the " +
                          juce::String(maxTotalSize) + " a report may hold"),
               std::nullopt;

    juce::MemoryInputStream input(zip, false);
    juce::ZipFile archive(input);
    DiagnosticReport report;
    juce::int64 total = 0;
    std::set<juce::String> names;

    if (archive.getNumEntries() == 0)
        return (problem = "it is no report (no zip file, or an empty one)"), std::nullopt;

    if (archive.getNumEntries() > maxEntries)
        return (problem = "it holds more files than a report does"), std::nullopt;

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        auto* entry = archive.getEntry(i);

        if (entry == nullptr || isFolderName(entry->filename))
            continue;

        if (!isEntryName(entry->filename))
            return (problem = "it holds a file whose name no report has"), std::nullopt;

        // Which of two entries of one name is the report's cannot be told.
        if (!names.insert(entry->filename).second)
            return (problem = "it holds " + entry->filename + " twice"), std::nullopt;

        if (entry->isSymbolicLink)
        {
            report.unreadable.push_back({entry->filename, "it is a symbolic link, not a file"});
            continue;
        }

        if (entry->uncompressedSize < 0 || entry->uncompressedSize > maxEntrySize ||
            (total += entry->uncompressedSize) > maxTotalSize)
            return (problem = entry->filename + " is larger than a report's files are"), std::nullopt;

        std::unique_ptr<juce::InputStream> stream(archive.createStreamForEntry(i));

        if (stream == nullptr)
            return (problem = entry->filename + " cannot be read"), std::nullopt;

        juce::MemoryBlock data;
        stream->readIntoMemoryBlock(data, entry->uncompressedSize);

        if ((juce::int64)data.getSize() != entry->uncompressedSize)
            return (problem = entry->filename + " cannot be read whole"), std::nullopt;

        addRead(report, entry->filename, data, {});
    }

    return ofThisProgram(std::move(report), problem);
}

std::optional<DiagnosticReport> DiagnosticReport::open(const juce::File& file, juce::String& problem)
{
    // The place the maintainer named may be a link; nothing inside a folder report is followed.
    if (file.isDirectory())
    {
        OutsideFile::FolderLimits limits;
        limits.maxFiles = maxEntries;
        limits.maxFileBytes = maxEntrySize;
        limits.maxTotalBytes = maxTotalSize;
        auto folder = OutsideFile::readFolder(file, limits, OutsideFile::Link::followed);

        if (!folder.wasRead())
            return (problem = "it cannot be read as a report (" + folder.problem + ")"), std::nullopt;

        DiagnosticReport report;

        for (auto& found : folder.files)
            if (isEntryName(found.name)) // anything else is none of a report's
                addRead(report, found.name, found.data, found.problem);

        return ofThisProgram(std::move(report), problem);
    }

    // A regular file, opened without waiting and never read past the most a report holds: a FIFO or a device
    // is refused before a byte of it is read.
    auto read = OutsideFile::readBytes(file, maxTotalSize, OutsideFile::Link::followed);

    if (read.outcome == OutsideFile::Read::Outcome::absent)
    {
        problem = "there is no such file";
        return std::nullopt;
    }

    if (!read.wasRead())
    {
        problem = read.problem;
        return std::nullopt;
    }

    return fromZip(read.data, problem);
}

juce::String DiagnosticReport::defaultFileName(juce::Time when)
{
    return "Vantrel Report " + when.formatted("%Y-%m-%d %H%M%S") + ".zip";
}
