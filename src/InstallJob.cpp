#include "InstallJob.h"

#include "InstallLog.h"
#include "Pages.h"
#include "Platform.h"

namespace
{
const juce::String packageName = "Avid 003 Family Installer.pkg";
const juce::String componentPath = "pkg/com.avid.00family.macos.installer_0.pkg";

/** The root shell's search path: the system's own tools, whatever the user's environment says. */
const juce::String rootPath = "/usr/bin:/bin:/usr/sbin:/sbin";

/** What a step does, as the page names it: "Copying the installer package". */
juce::String actionOf(InstallJob::Step step)
{
    switch (step)
    {
    case InstallJob::Step::copying:
        return "Copying the installer package";
    case InstallJob::Step::expanding:
        return "Expanding the package";
    case InstallJob::Step::extracting:
        return "Extracting the driver files";
    case InstallJob::Step::approving:
        return "Waiting for administrator approval";
    case InstallJob::Step::installing:
        return "Installing the driver files";
    }

    return {};
}

/** The first symbolic link at or below folder (not following links), relative to base; empty if none. */
juce::String findLinkInside(const juce::File& folder, const juce::File& base)
{
    for (auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
    {
        if (child.isSymbolicLink())
            return child.getRelativePathFrom(base);

        if (child.isDirectory())
        {
            auto found = findLinkInside(child, base);

            if (found.isNotEmpty())
                return found;
        }
    }

    return {};
}
} // namespace

InstallJob::InstallJob(Callback callback, StepCallback stepCallback)
    : BackgroundJob("installJob", std::move(callback)), onStep(std::move(stepCallback))
{
}

InstallJob::~InstallJob()
{
    // The installation is not interrupted: waits for it to end, authentication dialog included.
    stopThread(-1);
}

juce::String InstallJob::describe(Step step)
{
    return actionOf(step) + juce::String::fromUTF8("\xe2\x80\xa6");
}

juce::String InstallJob::describeStop(Step step)
{
    auto action = actionOf(step);
    return "The installation stopped while " + action.substring(0, 1).toLowerCase() + action.substring(1) +
           ".";
}

const juce::StringArray& InstallJob::getSources()
{
    static const juce::StringArray sources{
        "Library/Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}",
        "Library/Application Support/Digidesign/DHS",
        "Library/Audio/MIDI Drivers/Avid 003 Family.plugin",
        "Library/Extensions/Avid00Family.kext",
        "Library/LaunchAgents/com.avid.00family.helper.plist",
    };
    return sources;
}

juce::String InstallJob::findLink(const juce::File& extractionFolder)
{
    for (auto& source : getSources())
    {
        auto path = extractionFolder;

        for (auto& part : juce::StringArray::fromTokens(source, "/", {}))
        {
            path = path.getChildFile(part);

            if (path.isSymbolicLink())
                return path.getRelativePathFrom(extractionFolder);
        }

        if (path.isDirectory())
        {
            auto found = findLinkInside(path, extractionFolder);

            if (found.isNotEmpty())
                return found;
        }
    }

    return {};
}

juce::String InstallJob::lastLines(const juce::String& text, int count)
{
    auto lines = juce::StringArray::fromLines(text);
    lines.removeEmptyStrings(true);
    if (lines.size() > count)
        lines.removeRange(0, lines.size() - count);

    return lines.joinIntoString("\n");
}

void InstallJob::enter(Step step)
{
    if (onStep != nullptr)
        onStep(step);
}

void InstallJob::run()
{
    auto& system = getPlatform();
    InstallLog log(InstallLog::getDefaultFile());

    // The failure text, then what the failing step wrote last, then where the whole story is.
    auto failWith = [&](const juce::String& text, const juce::String& details)
    {
        log.result(text + (details.isNotEmpty() ? "\n" + details : juce::String()));

        auto message = text;

        if (details.isNotEmpty())
            message << "\n\n" << details;

        if (log.wasWritten())
            message << "\n\nThe full log is in " << log.getFile().getFullPathName() << ".";

        fail(message);
    };

    enter(Step::copying);
    auto volume = findInstallerVolume();

    auto work = system.getTemporaryFolder().getChildFile("003");

    // What a step wrote, for the message: its last lines, with the work folder's long path left out so
    // that the lines fit the box (the log keeps them whole).
    auto detailsOf = [&](const ToolRun& run)
    { return lastLines(run.output).replace(work.getFullPathName(), juce::String::fromUTF8("\xe2\x80\xa6")); };
    work.deleteRecursively();
    work.createDirectory();

    if (volume == juce::File() || !volume.isDirectory())
    {
        log.note("No installer volume in " + system.getVolumesFolder().getFullPathName() + ".");
        return failWith("Installer disk image not mounted", {});
    }

    auto source = volume.getChildFile(packageName);
    auto package = work.getChildFile(packageName);
    auto copied = source.copyFileTo(package);
    log.note("---- Copying the installer package\n" + source.getFullPathName() + " to " +
             package.getFullPathName() + (copied ? ": done." : ": failed."));

    if (!copied)
        return failWith("Could not copy installer", {});

    enter(Step::expanding);
    auto expanded = system.expandPackage(package, work.getChildFile("pkg"));
    log.step("Expanding the package", expanded);

    if (!expanded.succeeded())
        return failWith("Failed to expand package", detailsOf(expanded));

    enter(Step::extracting);
    auto component = work.getChildFile(componentPath);
    auto extraction = component.getChildFile("Payload2");
    extraction.createDirectory();

    auto extracted = system.extractArchive(component.getChildFile("Payload"), extraction);
    log.step("Extracting the driver files", extracted);

    if (!extracted.succeeded())
        return failWith("Failed to extract archive", detailsOf(extracted));

    // The script copies these folders as root, and gives the kext to root; a link among them would make
    // it copy, or change the owner of, whatever the link points to.
    auto link = findLink(extraction);
    log.note("---- Checking the driver files for links\n" +
             (link.isEmpty() ? juce::String("None.") : link + " is a link."));

    if (link.isNotEmpty())
        return failWith("Failed to install driver", "The package holds a link where a file or folder was "
                                                    "expected (" +
                                                        link + "). Nothing was installed.");

    enter(Step::approving);
    auto script = buildScript(extraction);
    log.script(script);

    auto installed =
        system.runWithPermissions("/bin/sh", shellArguments(script), [this] { enter(Step::installing); });
    log.step("Installing the driver files", installed);

    if (installed.outcome == ToolRun::Outcome::notAuthorized)
        return failWith("Failed to install driver",
                        "Administrator approval was not given; nothing was installed.");

    if (!installed.succeeded())
        return failWith("Failed to install driver", detailsOf(installed));

    // The expanded package is no longer needed; the downloaded image stays for a reinstallation.
    work.deleteRecursively();
    log.result("success");
    ok("success");
}

juce::String InstallJob::buildScript(const juce::File& extractionFolder)
{
    auto p = escapeInDoubleQuotes(extractionFolder.getFullPathName());
    auto& sources = getSources();

    juce::String script;
    script << "#!/bin/sh -e\n";
    script << "export PATH=" << rootPath << "\n";
    script << "mkdir -p \"/Library/Application Support/Avid\" \"/Library/Application Support/Digidesign\" "
              "\"/Library/Audio/MIDI Drivers\" \"/Library/Extensions\" \"/Library/LaunchAgents\"\n";
    script << "cp -R \"" << p << "/" << sources[0] << "\" \"/Library/Application Support/Avid\"\n";
    script << "cp -R \"" << p << "/" << sources[1] << "\" \"/Library/Application Support/Digidesign\"\n";
    script << "cp -R \"" << p << "/" << sources[2] << "\" \"/Library/Audio/MIDI Drivers\"\n";
    // Registers the kext with Gatekeeper's assessment rules; newer systems may refuse that, which must not
    // stop the installation.
    script << "spctl --add \"" << p << "/" << sources[3]
           << "\" || echo \"spctl --add ended with status $?; the installation goes on.\"\n";
    script << "cp -R \"" << p << "/" << sources[3] << "\" \"/Library/Extensions\"\n";
    script << "cp \"" << p << "/" << sources[4] << "\" \"/Library/LaunchAgents\"\n";
    script << "cd \"/Library/Extensions\"\n";
    script << "chown -R root:wheel \"Avid00Family.kext/\"\n";
    return script;
}
