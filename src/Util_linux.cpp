// Runs a tool as root: directly when the program already is root, otherwise through pkexec, whose
// polkit agent asks for the password.

#include "PosixProcess.h"
#include "Util.h"

#include <unistd.h>

bool runWithPermissions(juce::String tool, juce::StringArray args)
{
    if (!juce::File::isAbsolutePath(tool))
        return false;

    args.insert(0, tool);

    if (geteuid() != 0)
        args.insert(0, "/usr/bin/pkexec");

    return runProcess(args);
}
