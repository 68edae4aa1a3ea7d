#include "Hearthcore/Core/Platform/CommandRunner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char **environ;

namespace hearthcore {

CommandRunner::~CommandRunner() = default;

int ProcessCommandRunner::run(const std::string &program, const std::vector<std::string> &arguments) {
    if (program.empty() || program.front() != '/') return notStarted;
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return notStarted;

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return notStarted;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return notStarted;
}

}  // namespace hearthcore
