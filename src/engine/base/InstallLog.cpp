#include "engine/base/InstallLog.h"

#include "engine/base/Processor.h"
#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** Output, bounded as a step's output is in the log. */
juce::String bounded(const juce::String& output)
{
    if (output.getNumBytesAsUTF8() <= InstallLog::outputLimit)
        return output;

    OutputCapture capture(InstallLog::outputLimit);
    capture.append(output.toRawUTF8(), output.getNumBytesAsUTF8());
    return capture.getText();
}
} // namespace

juce::File InstallLog::getDefaultFile()
{
    return getPlatform().getLogFolder().getChildFile("install.log");
}

InstallLog::InstallLog(const juce::File& logFile, const juce::String& kind) : file(logFile)
{
    if (file.getSize() > rotationSize)
        file.moveFileTo(file.getSiblingFile(file.getFileName() + ".1"));

    if (file.getParentDirectory().createDirectory().wasOk() && !file.isDirectory())
    {
        stream = std::make_unique<juce::FileOutputStream>(file);

        if (stream->failedToOpen())
            stream = nullptr;
    }

    failed = stream == nullptr;

    auto& system = getPlatform();
    juce::String header;
    header << "==== " << JUCE_APPLICATION_NAME_STRING << " " << JUCE_APPLICATION_VERSION_STRING << ", "
           << kind << " started " << juce::Time::getCurrentTime().formatted("%Y-%m-%d %H:%M:%S") << " ("
           << juce::Time::getCurrentTime().getUTCOffsetString(true) << ")\n"
           << "System: " << system.getOperatingSystemName() << " (type 0x"
           << juce::String::toHexString(system.getOperatingSystemType()) << ")\n"
           << "Processor: " << describeProcessor() << "\n";
    write(header);
}

void InstallLog::noteIgnored(const juce::File& ignored, const juce::String& problem)
{
    auto log = getDefaultFile();

    if (!log.getParentDirectory().createDirectory().wasOk() || log.isDirectory())
        return;

    juce::FileOutputStream stream(log);

    if (stream.openedOk())
        stream.writeText(juce::Time::getCurrentTime().formatted("%Y-%m-%d %H:%M:%S") +
                             " Not read: " + ignored.getFullPathName() + " (" + problem + ")\n",
                         false, false, nullptr);
}

void InstallLog::note(const juce::String& text)
{
    write(text.trimEnd() + "\n");
}

void InstallLog::step(const juce::String& title, const ToolRun& run)
{
    juce::String text;
    text << "---- " << title << "\n"
         << "$ " << ToolRun::quoteCommandLine(run.commandLine) << "\n"
         << run.describe() << "\n";

    auto output = bounded(run.output).trimEnd();

    if (output.isNotEmpty())
        text << output << "\n";

    write(text);
}

void InstallLog::script(const juce::String& text, const juce::StringArray& arguments)
{
    write("---- The script run as administrator\n" + text + (text.endsWithChar('\n') ? "" : "\n") +
          "---- Its arguments\n" + ToolRun::quoteCommandLine(arguments) + "\n");
}

void InstallLog::result(const juce::String& text)
{
    write("Result: " + text.trimEnd() + "\n\n");
}

void InstallLog::write(juce::String text)
{
    if (stream == nullptr)
        return;

    if (!stream->writeText(text, false, false, nullptr))
        failed = true;

    stream->flush();

    if (stream->getStatus().failed())
        failed = true;
}
