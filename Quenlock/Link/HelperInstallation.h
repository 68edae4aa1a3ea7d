// Makes sure that exactly one helper runs, that it is the helper beside this app, and that it is of this app's
// build; installs it when none runs, and removes whatever runs and installs again when a check fails.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Result.h"
#include "Quenlock/Link/HelperJobs.h"

namespace quenlock {

// The build an app without one reports: it matches no helper.
inline constexpr std::string_view kUnknownAppBuild = "main-unknown";

class HelperInstallation {
public:
    static constexpr int kStopMillis = 5000;
    // The running helper's build as it replies to getAgentInfo:; nothing when it gave none, did not reply
    // within its time, or could not be reached.
    using BuildProbe = std::function<std::optional<std::string>()>;

    HelperInstallation(HelperJobs &jobs, HelperProcessTable &processes, std::filesystem::path helperProgram,
                       std::string appBuild, BuildProbe probe);

    // Succeeds when one helper runs and passes both checks, or when none ran (or several, or none with a job in
    // place: reinstalled then) and one was installed; fails with agentError(reinstallRequired) when a check
    // failed and agentError(installHelperDenied) when the job could not be installed.
    hearthcore::Result<hearthcore::Unit> evaluate();
    // Removes the job and the running helpers, then installs again: fails with agentError(installHelperDenied)
    // when the job could not be installed.
    hearthcore::Result<hearthcore::Unit> reinstall();
    hearthcore::Result<hearthcore::Unit> install();
    void uninstall();
    // Asks every running helper to stop, and kills those that have not stopped within kStopMillis; only
    // through their pidfds.
    void terminateRunningHelpers();
    // True when the check failed.
    bool evaluatePath(const HelperProcess &helper);
    bool evaluateBuild();

private:
    HelperJobs &jobs_;
    HelperProcessTable &processes_;
    std::filesystem::path helperProgram_;
    std::string appBuild_;
    BuildProbe probe_;
};

// True when `a` and `b` name the same file by their canonical paths (both must exist); never by containment.
bool samePath(const std::filesystem::path &a, const std::filesystem::path &b);

}  // namespace quenlock
