#pragma once

#include <juce_core/juce_core.h>

/** Where the program finds the system's folders and keeps its own files. None of them is created here.

    The native platforms name each place themselves. A system that is not the real one (the simulated Mac,
    a test's fake) keeps them all below one folder of its own, getPlacesFolder, in the layout that each
    default names; without such a folder each place is nowhere (a default juce::File). */
class Places
{
public:
    virtual ~Places() = default;

    /** The one folder below which a system that is not the real one keeps every place; none by default. */
    virtual juce::File getPlacesFolder() { return {}; }

    /** The root of the file system the driver is installed into ("/"). */
    virtual juce::File getSystemRoot() { return below("root"); }

    /** The folder in which disk images are mounted ("/Volumes"). */
    virtual juce::File getVolumesFolder() { return below("Volumes"); }

    /** The program's own folder for temporary files: the downloaded image and the work folder live here. */
    virtual juce::File getTemporaryFolder() { return below("Caches/Vantrel"); }

    /** The folder of the program's logs (where the system's log viewer looks). */
    virtual juce::File getLogFolder() { return below("Logs/Vantrel"); }

    /** The program's own folder for what it keeps from one run to the next, out of the user's way
        (~/Library/Application Support/Vantrel on macOS). */
    virtual juce::File getSupportFolder() { return below("Support/Vantrel"); }

    /** The folder of the user's login items that launchd starts at login (~/Library/LaunchAgents on
        macOS; elsewhere a folder of the program's own, which nothing starts). */
    virtual juce::File getUserLaunchAgentsFolder() { return below("Home/Library/LaunchAgents"); }

private:
    juce::File below(const char* path)
    {
        auto folder = getPlacesFolder();
        return folder == juce::File() ? juce::File() : folder.getChildFile(path);
    }
};
