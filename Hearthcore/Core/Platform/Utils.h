// File-system places, process operations and small conversions that both programs share.
//
// Places (all created with mode 0700 for the folders we create):
//   product folder                 $XDG_DATA_HOME/Quenlock         (vault database, public suffix list)
//   public suffix list             product folder/psl.dat
//   log folder                     $XDG_STATE_HOME/Quenlock/logs    (quenlock.txt, helper.txt)
//   Chrome folder                  $XDG_CONFIG_HOME/google-chrome
//   Chrome external extensions     Chrome folder/External Extensions
//   helper's systemd user unit     $XDG_CONFIG_HOME/systemd/user/<helperBundleID>.service
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Platform/CommandRunner.h"

namespace hearthcore {

class HEARTHCORE_EXPORT Utils {
public:
    Utils() = delete;

    // What to do with the helper's systemd user unit (the helper's launch agent).
    enum class UnitCommand { load, unload, remove };
    static std::string_view rawValue(UnitCommand command);
    // Exactly "load", "unload" and "remove".
    static std::optional<UnitCommand> unitCommandFromRawValue(std::string_view rawValue);

    enum class HelpArticle { forgotPassword };
    static std::string_view rawValue(HelpArticle article);  // "100000000001"

    // The product folder; created when missing (errors ignored).
    static std::string getApplicationSupportDir();
    // Removes Chrome's "Default/Cookies" and "Default/Cookies-journal" files where they exist (errors ignored).
    static void deleteChromeCookies();
    // The Chrome folder when something exists there, else the empty text.
    static std::string getChromeDirectory();
    // The external-extensions folder, created when missing (errors ignored); the empty text, with nothing
    // created, when there is no Chrome folder.
    static std::string getChromeExtensionDirectory();

    // The main app's executable: for the helper's executable "QuenlockHelper", "Quenlock" beside it; for any
    // other executable, its own path.
    static std::string getMainAppPath();
    static std::string mainAppPath(const std::filesystem::path &executable);

    // A uniformly distributed number from 0 up to, not including, `bound`; 0 for a bound of 0.
    static std::uint32_t randomInt(std::uint32_t bound);

    // The log folder, created with its parents when missing. When it cannot be created, an error line is
    // logged and the folder Quenlock/logs in $XDG_RUNTIME_DIR (private to the user) is used instead; the
    // shared temporary folder is never used. When neither can be made, the log folder's path is returned all
    // the same, and writes into it fail.
    static std::filesystem::path getLogDirectory();
    // `name` appended to getLogDirectory() as one path component.
    static std::string getLogFilePath(std::string_view name);

    // The web-service API root, APIROOT_PROD.
    static std::string getWebRoot();

    // A query string: for every entry in order, key "=" value, each percent-encoded but for the unreserved
    // characters (letters, digits, "-", ".", "_", "~"), joined with "&"; no "?". An entry whose key or value is
    // empty or not UTF-8 is left out.
    static std::string urlEncode(const std::vector<std::pair<std::string, std::string>> &parameters);
    // The percent-encoded form of one key or value, or nothing when the text is not UTF-8.
    static std::optional<std::string> percentEncode(std::string_view text);

    // The help-centre root, "/hc/en-us/articles/" and the article's number; nothing if that is not a URL.
    static std::optional<std::string> helpArticle(HelpArticle article);

    // The path of the helper's systemd user unit.
    static std::string getHelperUnitInstallPath();

    // Runs `systemctl --user` for the helper's unit. `serviceName` is the unit's path or name; a path stands
    // for the unit named by its last component.
    //   load   -w   daemon-reload, then enable --now (started now and at every login)
    //   load        daemon-reload, then start
    //   unload -w   disable --now
    //   unload      stop
    //   remove      stop (the flag is not used)
    // Blocks until systemctl exits. Returns the first exit status that is not 0, or 0.
    static int systemctl(UnitCommand command, std::string_view flag, std::string_view serviceName,
                         CommandRunner &runner);
    static int systemctl(UnitCommand command, std::string_view flag, std::string_view serviceName);
    // The argument vectors of those runs of systemctlProgram, in order.
    static std::vector<std::vector<std::string>> systemctlInvocations(UnitCommand command, std::string_view flag,
                                                                      std::string_view serviceName);
    static constexpr const char *systemctlProgram = "/usr/bin/systemctl";

    // Always false: there is no app store receipt on this platform.
    static bool isFromAppStore();

    // The public suffix list file; creates the product folder when missing.
    static std::filesystem::path getPSLPath();
};

// Holds the recursive lock of one object (any address) for its lifetime. The same thread may take the same
// object's lock again while it holds it; other threads wait.
class HEARTHCORE_EXPORT ObjectLock {
public:
    explicit ObjectLock(const void *object);
    ~ObjectLock();
    ObjectLock(const ObjectLock &) = delete;
    ObjectLock &operator=(const ObjectLock &) = delete;

private:
    const void *object_;
    void *entry_;
};

// Runs `block` under the recursive lock of `object`.
template <typename Block>
decltype(auto) lock(const void *object, Block &&block) {
    ObjectLock held(object);
    return std::forward<Block>(block)();
}

}  // namespace hearthcore
