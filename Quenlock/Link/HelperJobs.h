// How the app starts the helper, and how it finds the helpers that run.
//
// Two forms of job:
//  - a systemd user unit, written from the unit template beside the app with ExecStart the canonical path of
//    the QuenlockHelper beside the app and bound to the graphical session; an XDG autostart entry starts it
//    at the next login (the unit is not enabled on default.target, which starts before the session's display
//    is known);
//  - a child process of the app in a session of its own, kept by a pidfd, where the user has no systemd
//    manager (containers, CI) or QUENLOCK_HELPER_LAUNCH=child asks for it.
// The helper's instance lock keeps a second helper from serving, whichever form started it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/CommandRunner.h"
#include "Platform/UniqueFd.h"

namespace quenlock {

// The helper's program file name, beside the app's.
inline constexpr std::string_view kHelperProgramName = "QuenlockHelper";

// A helper found running: its pid, pinned by a pidfd opened before its program file was read, so that a pid
// reused by another program is never signalled.
struct HelperProcess {
    pid_t pid = 0;
    std::filesystem::path executable;  // as /proc names it
    std::shared_ptr<hearthcore::UniqueFd> pidfd;
};

class HelperProcessTable {
public:
    virtual ~HelperProcessTable();
    // The helpers of this user that run now.
    virtual std::vector<HelperProcess> list() = 0;
    // Sends `signal` through the process's pidfd; false when there is none or the process has gone.
    virtual bool signal(const HelperProcess &process, int signal) = 0;
    // True once the process has ended, waiting at most `millis` for it.
    virtual bool awaitEnd(const HelperProcess &process, int millis) = 0;
};

// Reads /proc: every process of this user whose program file is named QuenlockHelper (only those below
// `within` when it is given).
class ProcHelperProcessTable final : public HelperProcessTable {
public:
    explicit ProcHelperProcessTable(std::optional<std::filesystem::path> within = std::nullopt)
        : within_(std::move(within)) {}
    std::vector<HelperProcess> list() override;
    bool signal(const HelperProcess &process, int signal) override;
    bool awaitEnd(const HelperProcess &process, int millis) override;

private:
    std::optional<std::filesystem::path> within_;
};

class HelperJobs {
public:
    virtual ~HelperJobs();
    virtual std::string_view form() const = 0;
    // True when a job for the helper exists.
    virtual bool isJobLoaded() = 0;
    // The program file the job starts, when the job names one.
    virtual std::optional<std::filesystem::path> jobProgram() = 0;
    // Writes the job and starts the helper; nothing when that worked, else why not.
    virtual std::optional<std::string> install() = 0;
    // Stops and removes the job; what fails is logged.
    virtual void uninstall() = 0;
};

// The places a job form needs.
struct HelperJobPlaces {
    std::filesystem::path helperProgram;  // the canonical path of the helper beside the app
    std::filesystem::path unitTemplate;   // the unit template beside the app
    std::filesystem::path configHome;     // $XDG_CONFIG_HOME
};

class SystemdHelperJobs final : public HelperJobs {
public:
    SystemdHelperJobs(HelperJobPlaces places, std::shared_ptr<hearthcore::CommandRunner> runner);
    std::string_view form() const override { return "systemd"; }
    bool isJobLoaded() override;
    std::optional<std::filesystem::path> jobProgram() override;
    std::optional<std::string> install() override;
    void uninstall() override;

    std::filesystem::path unitPath() const;
    std::filesystem::path autostartPath() const;
    // The unit for `helperProgram` from the template's text; nothing when the template has no ExecStart line.
    static std::optional<std::string> unitText(std::string_view templateText,
                                               const std::filesystem::path &helperProgram);
    // The autostart entry that starts the unit at login.
    static std::string autostartText();

private:
    HelperJobPlaces places_;
    std::shared_ptr<hearthcore::CommandRunner> runner_;
};

class ChildHelperJobs final : public HelperJobs {
public:
    explicit ChildHelperJobs(std::filesystem::path helperProgram);
    ~ChildHelperJobs() override;
    std::string_view form() const override { return "child"; }
    // True while the child this object started runs.
    bool isJobLoaded() override;
    std::optional<std::filesystem::path> jobProgram() override;
    std::optional<std::string> install() override;
    // Asks the child to stop through its pidfd and collects it once it has ended; a child that has not ended
    // within a few seconds is killed.
    void uninstall() override;
    pid_t pid() const { return pid_; }

private:
    void reap(bool wait);
    std::filesystem::path helperProgram_;
    pid_t pid_ = 0;
    std::unique_ptr<hearthcore::UniqueFd> pidfd_;
};

// The helper beside `appProgram`, canonical; nothing when there is none.
std::optional<std::filesystem::path> helperBeside(const std::filesystem::path &appProgram);

// The form for this session: the child form when QUENLOCK_HELPER_LAUNCH is "child" or the user has no
// systemd manager (no $XDG_RUNTIME_DIR/systemd/private), else the systemd form.
std::unique_ptr<HelperJobs> makeHelperJobs(HelperJobPlaces places, std::shared_ptr<hearthcore::CommandRunner> runner);

}  // namespace quenlock
