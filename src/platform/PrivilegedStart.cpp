#include "platform/PosixProcess.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "EngineGuard.h" // last: stops the build when a window header came before

// How the privileged runners start a tool: through the announcing starter, which says the tool's process id
// on its first line and then becomes the tool, so that the caller knows it from the moment it runs; and,
// for a start by a service that forks this process, with none of this process's descriptors.

juce::StringArray announcingStart(const juce::String& tool, const juce::StringArray& args, bool keepInput)
{
    juce::StringArray argv{
        "-p", "-c",
        keepInput ? "echo $$; exec \"$0\" \"$@\" 2>&1" : "echo $$; exec \"$0\" \"$@\" </dev/null 2>&1", tool};
    argv.addArray(args);
    return argv;
}

bool runAnnounced(const juce::StringArray& prefix, const juce::String& tool, const juce::StringArray& args,
                  ToolRun& run, const std::function<void()>& started, const LineCallback& onLine,
                  const ToolInput& input)
{
    OutputCapture capture;
    InputFeeder feeder(input);
    LineSplitter lines(feeder.watch(onLine));
    StartAnnouncement announcement(capture, [&](const char* data, size_t size) { lines.feed(data, size); });

    auto argv = prefix;
    argv.add(privilegedStarter);
    argv.addArray(announcingStart(tool, args, input.isGiven()));
    const auto toolInput = feeder.makePipe();

    runProcessInto(
        argv,
        [&](const char* data, size_t size)
        {
            auto before = announcement.wasSeen();
            announcement.feed(data, size);

            if (!before && announcement.wasSeen() && started != nullptr)
                started();
        },
        run, nullptr, toolInput);

    if (toolInput >= 0)
        close(toolInput);

    feeder.finish();
    run.inputNote = feeder.getNote();
    announcement.finish();
    lines.finish();
    run.output = capture.getText();
    return announcement.wasSeen();
}

void StartAnnouncement::feed(const char* data, size_t size)
{
    while (!wasSeen() && size > 0)
    {
        auto* end = static_cast<const char*>(std::memchr(data, '\n', size));

        if (end == nullptr)
        {
            line.append(data, size);
            return;
        }

        line.append(data, (size_t)(end - data));
        size -= (size_t)(end - data) + 1;
        data = end + 1;

        auto digits =
            !line.empty() && line.size() < 12 && line.find_first_not_of("0123456789") == std::string::npos;

        if (digits && std::stol(line) > 0)
        {
            pid = (pid_t)std::stol(line);
        }
        else
        {
            // Not the announcement: something the starter itself wrote.
            line += '\n';
            keep(line.data(), line.size(), false);
        }

        line.clear();
    }

    if (size > 0)
        keep(data, size, true);
}

void StartAnnouncement::keep(const char* data, size_t size, bool fromTool)
{
    capture.append(data, size);

    if (fromTool && forward != nullptr)
        forward(data, size);
}

void StartAnnouncement::finish()
{
    keep(line.data(), line.size(), false);
    line.clear();
}

void closeDescriptorsOnExec()
{
    // The descriptors are listed first and changed after the listing is closed.
    std::vector<int> descriptors;

    if (auto* folder = opendir("/dev/fd"))
    {
        const auto own = dirfd(folder);

        while (auto* entry = readdir(folder))
        {
            auto name = juce::String(entry->d_name);

            if (name.containsOnly("0123456789") && name.isNotEmpty() && name.getIntValue() > 2 &&
                name.getIntValue() != own)
                descriptors.push_back(name.getIntValue());
        }

        closedir(folder);
    }

    for (auto fd : descriptors)
    {
        auto flags = fcntl(fd, F_GETFD);

        if (flags >= 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
