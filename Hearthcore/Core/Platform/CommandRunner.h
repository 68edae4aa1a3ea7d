// Runs a program with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

class HEARTHCORE_EXPORT CommandRunner {
public:
    // The exit status run() gives when the program could not be started.
    static constexpr int notStarted = -1;

    virtual ~CommandRunner();

    // Starts `program` (an absolute path; no search of PATH) with `arguments` as its arguments after the
    // program name, each passed as it is, and waits until it exits. Standard input, output and error are the
    // caller's. Returns the exit status, 128 + the signal number when a signal ended it, or notStarted.
    virtual int run(const std::string &program, const std::vector<std::string> &arguments) = 0;
};

// Runs programs as child processes of this process.
class HEARTHCORE_EXPORT ProcessCommandRunner final : public CommandRunner {
public:
    int run(const std::string &program, const std::vector<std::string> &arguments) override;
};

}  // namespace hearthcore
