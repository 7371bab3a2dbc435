#include "engine/administrator/AdministratorLock.h"

#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::File AdministratorLock::getFile()
{
    return getPlatform().getSystemRoot().getChildFile("private/var/run/vantrel.lock");
}

std::optional<AdministratorLock::Holder> AdministratorLock::parse(const juce::String& text)
{
    auto line = juce::StringArray::fromLines(text)[0];
    auto pid = line.upToFirstOccurrenceOf(" ", false, false);
    auto started = line.fromFirstOccurrenceOf(" ", false, false).trim();

    if (pid.isEmpty() || pid.length() > 9 || !pid.containsOnly("0123456789") || started.isEmpty())
        return std::nullopt;

    return Holder{pid.getIntValue(), started};
}

std::optional<int> AdministratorLock::findLiveHolder()
{
    auto& system = getPlatform();
    auto read = OutsideFile::read(getFile(), 4096);

    // Only the administrator makes the lock: anything else there is no lock of the scripts.
    if (!read.wasRead() || read.owner != system.getAdministratorUserId())
        return std::nullopt;

    auto holder = parse(read.text);

    if (!holder.has_value() || holder->pid <= 0)
        return std::nullopt;

    // The same process that took the lock: its start time as the scripts read it. A process id that has
    // gone, or that now belongs to another process, holds nothing. ps is asked as every question is, within
    // the program's time limit; a ps that does not answer tells no holder, and root's own lock still
    // refuses a second run.
    ScopedToolTimeLimit limit;
    auto started = system.readProcessStart(holder->pid);

    if (started.isEmpty() || started != holder->started)
        return std::nullopt;

    return holder->pid;
}
