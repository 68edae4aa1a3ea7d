#include "Quenlock/Link/HelperInstallation.h"

#include <signal.h>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/SharedError.h"

namespace quenlock {

namespace fs = std::filesystem;
using hearthcore::AgentError;
using hearthcore::Result;
using hearthcore::SharedError;
using hearthcore::Unit;

bool samePath(const fs::path &a, const fs::path &b) {
    std::error_code ea, eb;
    const fs::path ca = fs::canonical(a, ea);
    const fs::path cb = fs::canonical(b, eb);
    return !ea && !eb && ca == cb;
}

HelperInstallation::HelperInstallation(HelperJobs &jobs, HelperProcessTable &processes, fs::path helperProgram,
                                       std::string appBuild, BuildProbe probe)
    : jobs_(jobs),
      processes_(processes),
      helperProgram_(std::move(helperProgram)),
      appBuild_(appBuild.empty() ? std::string(kUnknownAppBuild) : std::move(appBuild)),
      probe_(std::move(probe)) {}

Result<Unit> HelperInstallation::evaluate() {
    if (!jobs_.isJobLoaded() && processes_.list().empty()) {
        QL_LOG_INFO("No existing helpers found, installing QuenlockHelper...");
        return install();
    }
    QL_LOG_INFO("Found existing helper, evaluating...");
    const auto helpers = processes_.list();
    if (helpers.size() != 1) {
        QL_LOG_ERROR("Multiple instances of QuenlockHelper are running");
        return reinstall();
    }
    const bool pathFailed = evaluatePath(helpers.front());
    const bool buildFailed = evaluateBuild();
    if (pathFailed || buildFailed) return SharedError::agentError(AgentError::reinstallRequired);
    QL_LOG_INFO("All checks passed");
    return Unit{};
}

bool HelperInstallation::evaluatePath(const HelperProcess &helper) {
    QL_LOG_INFO("Checking running helper path...");
    const fs::path expected = helperProgram_;
    bool passed = samePath(helper.executable, expected);
    // The job must start this helper too, or the next login brings the other one back.
    const auto job = jobs_.jobProgram();
    if (passed && jobs_.isJobLoaded() && !(job && samePath(*job, expected))) {
        QL_LOG_ERROR("The helper's job starts {}, expected {}", job ? job->string() : "nothing", expected.string());
        return true;
    }
    if (passed) {
        QL_LOG_INFO("Helper is running from {}, expected path : {}. Passed", helper.executable.string(),
                    expected.string());
    } else {
        QL_LOG_ERROR("Running helper is in the wrong location. Expected: {}, Actual: {}", expected.string(),
                     helper.executable.string());
    }
    return !passed;
}

bool HelperInstallation::evaluateBuild() {
    QL_LOG_INFO("Checking running helper build...");
    QL_LOG_INFO("Attempting to connect to running helper...");
    const auto reply = probe_ ? probe_() : std::nullopt;
    const std::string helperBuild = reply.value_or("Unknown");
    // An app without a build of its own matches no helper.
    const bool passed = reply && appBuild_ != kUnknownAppBuild && *reply == appBuild_;
    if (!passed) {
        QL_LOG_ERROR("Running helper build mismatch. Expected {}, Actual: {}", appBuild_, helperBuild);
    } else {
        QL_LOG_INFO("Helper build: {}, expected build : {}. Passed", helperBuild, appBuild_);
    }
    return !passed;
}

Result<Unit> HelperInstallation::install() {
    if (auto error = jobs_.install()) {
        QL_LOG_ERROR("Failed to install helper ({}): {}", jobs_.form(), *error);
        return SharedError::agentError(AgentError::installHelperDenied);
    }
    return Unit{};
}

Result<Unit> HelperInstallation::reinstall() {
    QL_LOG_INFO("Re-installing QuenlockHelper...");
    uninstall();
    return install();
}

void HelperInstallation::uninstall() {
    jobs_.uninstall();
    terminateRunningHelpers();
}

void HelperInstallation::terminateRunningHelpers() {
    // A helper that stops in order closes its vault and wipes its keys: it gets a few seconds for that before
    // it is killed.
    const auto helpers = processes_.list();
    for (const auto &helper : helpers) processes_.signal(helper, SIGTERM);
    for (const auto &helper : helpers) {
        if (!processes_.awaitEnd(helper, kStopMillis)) {
            QL_LOG_ERROR("QuenlockHelper (pid {}) did not stop; killing it", helper.pid);
            processes_.signal(helper, SIGKILL);
        }
    }
}

}  // namespace quenlock
