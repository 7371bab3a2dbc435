#include "Simulation.h"

#include "Pages.h"
#include "PosixProcess.h"

bool runScriptInSandbox(const juce::File& root, const juce::String& tool, const juce::StringArray& args)
{
    if (args.isEmpty())
        return false;

    auto script = juce::File(args[args.size() - 1]);

    if (!script.existsAsFile() || !root.createDirectory())
        return false;

    auto sandboxed = root.getChildFile("sandboxed-script.sh");
    auto text = script.loadFileAsString().replace(
        "\"/Library", "\"" + escapeInDoubleQuotes(root.getFullPathName()) + "/Library");

    if (!sandboxed.replaceWithText(text, false, false, nullptr))
        return false;

    auto bin = root.getChildFile(".bin");
    bin.createDirectory();

    for (auto name : {"spctl", "chown"})
    {
        auto standIn = bin.getChildFile(name);
        standIn.replaceWithText(juce::String("#!/bin/sh\necho \"") + name +
                                    " $*\" >> \"$VANTREL_SANDBOX_LOG\"\n",
                                false, false, nullptr);
        standIn.setExecutePermission(true);
    }

    juce::StringArray command{"/usr/bin/env", "PATH=" + bin.getFullPathName() + ":/usr/bin:/bin",
                              "VANTREL_SANDBOX_LOG=" + root.getChildFile("commands.log").getFullPathName(),
                              tool};
    command.addArray(args, 0, args.size() - 1);
    command.add(sandboxed.getFullPathName());
    return runProcess(command);
}
