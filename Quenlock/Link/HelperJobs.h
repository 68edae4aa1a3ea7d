// How the app starts the helper, and how it finds the helpers that run.
//
// Two forms of job (the first where it can work, the second where it cannot):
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

#include "Hearthcore/Core/Platform/CommandRunner.h"
#include "Hearthcore/Core/Platform/UniqueFd.h"

namespace quenlock {

// The helper's program file name, beside the app's.
inline constexpr std::string_view kHelperProgramName = "QuenlockHelper";

// A helper found running: its pid, pinned by a pidfd before its program file was read, so that a pid reused by
// another program is never signalled.
struct HelperProcess {
    pid_t pid = 0;
    std::filesystem::path executable;  // its program file, or the path it was started as
    std::shared_ptr<const hearthcore::UniqueFd> pidfd;
};

class HelperProcessTable {
public:
    virtual ~HelperProcessTable();
    // The helpers of this session that run now.
    virtual std::vector<HelperProcess> list() = 0;
    // Sends `signal` through the process's pidfd; false when there is none or the process has gone.
    virtual bool signal(const HelperProcess &process, int signal) = 0;
    // True once the process has ended, waiting at most `millis` for it.
    virtual bool awaitEnd(const HelperProcess &process, int millis) = 0;
};

// The helpers of one session, and only they: the holder of the helper's instance lock beside the session's
// vault (as the kernel's lock table names it) and the process that listens on the helper's socket in the
// session's runtime folder, each pinned by a pidfd once it is known to be what it is. A helper of another data
// folder or runtime folder, even of the same user, is never listed. Needs no right over the helpers' processes:
// their program file comes from /proc/PID/exe where we may read it, else from the path they were started as
// (the first word of their command line, which the unit and the child form give as the canonical path).
class SessionHelperProcessTable final : public HelperProcessTable {
public:
    SessionHelperProcessTable(std::filesystem::path lockPath, std::filesystem::path socketPath)
        : lockPath_(std::move(lockPath)), socketPath_(std::move(socketPath)) {}
    std::vector<HelperProcess> list() override;
    bool signal(const HelperProcess &process, int signal) override;
    bool awaitEnd(const HelperProcess &process, int millis) override;

private:
    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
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
    // Why the helper this job started is known to have ended (a child that exited); nothing while it may run.
    virtual std::optional<std::string> ended() { return std::nullopt; }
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
    // The exit of the child started last, once it has been collected.
    std::optional<std::string> ended() override;
    pid_t pid() const { return pid_; }

private:
    void reap(bool wait);
    std::filesystem::path helperProgram_;
    pid_t pid_ = 0;
    std::unique_ptr<hearthcore::UniqueFd> pidfd_;
    std::optional<std::string> ended_;
};

// The systemd form, and the child form from the first install that the systemd form cannot make (systemctl
// fails, the unit template is missing) for the rest of the app's run.
class FallbackHelperJobs final : public HelperJobs {
public:
    FallbackHelperJobs(std::unique_ptr<HelperJobs> preferred, std::unique_ptr<HelperJobs> fallback)
        : preferred_(std::move(preferred)), fallback_(std::move(fallback)) {}
    std::string_view form() const override { return active().form(); }
    bool isJobLoaded() override { return active().isJobLoaded(); }
    std::optional<std::filesystem::path> jobProgram() override { return active().jobProgram(); }
    // The preferred form's install; where it fails, its job is removed and the fallback's install is the
    // outcome (both reasons when that fails too).
    std::optional<std::string> install() override;
    void uninstall() override { active().uninstall(); }
    std::optional<std::string> ended() override { return active().ended(); }

private:
    HelperJobs &active() const { return usingFallback_ ? *fallback_ : *preferred_; }
    std::unique_ptr<HelperJobs> preferred_, fallback_;
    bool usingFallback_ = false;
};

// Starting the helper at login: the XDG autostart entry (SystemdHelperJobs::autostartText) in
// $XDG_CONFIG_HOME/autostart, written when the setting is turned on and removed when it is turned off. The
// helper's unit is never enabled on a target of its own: the entry is what starts it with the session.
class StartAtLogin {
public:
    explicit StartAtLogin(std::filesystem::path configHome) : configHome_(std::move(configHome)) {}
    std::filesystem::path entryPath() const;
    bool isOn() const;
    // Writes or removes the entry; nothing when that worked (also when it was so already), else why not.
    std::optional<std::string> apply(bool on) const;

private:
    std::filesystem::path configHome_;
};

// The helper beside `appProgram`, canonical; nothing when there is none.
std::optional<std::filesystem::path> helperBeside(const std::filesystem::path &appProgram);

// The form for this session: the child form when QUENLOCK_HELPER_LAUNCH is "child" or the user has no
// systemd manager (no $XDG_RUNTIME_DIR/systemd/private), else the systemd form, falling back to the child form
// where it cannot be installed.
std::unique_ptr<HelperJobs> makeHelperJobs(HelperJobPlaces places, std::shared_ptr<hearthcore::CommandRunner> runner);

}  // namespace quenlock
