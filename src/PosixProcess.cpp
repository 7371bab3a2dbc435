/*
 * Starts a program and reduces its end to true or false. runProcess() prepares the arguments and
 * streams, then waitForSuccessfulExit() blocks until the child ends and collects its status.
 */
#include "PosixProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

bool waitForSuccessfulExit(int pid)
{
    int status = 0;

    for (;;)
    {
        auto result = waitpid((pid_t)pid, &status, 0);

        // The exit status has meaning only after a normal exit, so WIFEXITED is tested first; a
        // child killed by a signal gives false.
        if (result == (pid_t)pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;

        if (result < 0 && errno != EINTR)
            return false;
    }
}

bool runProcess(const juce::StringArray& argv)
{
    if (argv.isEmpty() || !juce::File::isAbsolutePath(argv[0]))
        return false;

    std::vector<std::string> texts;
    texts.reserve((size_t)argv.size());

    for (auto& arg : argv)
        texts.push_back(arg.toStdString());

    // These point into texts, which must not change before the spawn. The closing null marks the
    // vector's end.
    std::vector<char*> pointers;

    for (auto& text : texts)
        pointers.push_back(text.data());

    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    auto spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    return spawned == 0 && waitForSuccessfulExit((int)pid);
}
