// The services the backup kit's screens use, as fakes: the account service answers the key and the JSON text
// from promises the test keeps (at once by default, or held, or failed), the account information gives the
// address, the analytics service records the stages, and a private folder stands for the runtime folder.
#pragma once

#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Screens/BackupKit/BackupKitScreens.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_fakes.h"
#include "tests/support/fake_account_service.h"

namespace quenlock::testing {

inline constexpr const char *kKitKey25 = "ABCDE2FGHJ3KLMNP4QRST5UVW";
inline constexpr const char *kKitEmail = "kit@example.com";

class KitAccountService final : public hearthcore::testing::FakeAccountService {
public:
    Future<std::string> getNewDeviceKey() override {
        ++keyRequests;
        if (keyError) return Future<std::string>::failed(*keyError);
        keyReply = Promise<std::string>();
        if (!holdKey) keyReply.success(key);
        return keyReply.future();
    }
    Future<std::string> getEmailAndNewDeviceKeyAsJsonString() override {
        if (jsonError) return Future<std::string>::failed(*jsonError);
        jsonReply = Promise<std::string>();
        jsonReply.success(json);
        return jsonReply.future();
    }
    std::string key = kKitKey25;
    std::string json = std::string(R"({"email":"kit@example.com","new_device_key":")") + kKitKey25 + "\"}";
    std::optional<SharedError> keyError, jsonError;
    bool holdKey = false;
    int keyRequests = 0;
    // The last replies, for the checks that the screens wipe what the replies brought.
    Promise<std::string> keyReply, jsonReply;
};

class KitAccountInfo final : public hearthcore::AccountInfoService {
public:
    Future<bool> hasAccount() override { return Future<bool>::succeeded(email.has_value()); }
    Future<std::optional<std::string>> currentAccount() override {
        if (error) return Future<std::optional<std::string>>::failed(*error);
        return Future<std::optional<std::string>>::succeeded(email);
    }
    std::optional<std::string> email = std::string(kKitEmail);
    std::optional<SharedError> error;
};

// Takes every link; refuses them all when `refuse` is set.
class KitUrlOpener final : public hearthcore::desktop::UrlOpener {
public:
    bool open(const std::string &url) override {
        opened.push_back(url);
        return !refuse;
    }
    std::vector<std::string> opened;
    bool refuse = false;
};

struct KitWorld {
    KitWorld() {
        ::chmod(folder.path().toLocal8Bit().constData(), 0700);
        onBoarding->setOnBoardingStatus(OnBoardingStatus::creatingAccount);
    }
    BackupKitServices services() {
        BackupKitServices made;
        made.accountService = account;
        made.accountInfoService = info;
        made.orvenelService = orvenel;
        made.onBoardingService = onBoarding;
        made.urls = &urls;
        made.kitsFolder = root();
        return made;
    }
    std::filesystem::path root() const { return std::filesystem::path(folder.path().toStdString()) / "quenlock"; }
    // The kit folders below the root.
    int kitFolders() const {
        int count = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(root(), ec), end; !ec && it != end; it.increment(ec)) ++count;
        return count;
    }

    QTemporaryDir folder;
    std::shared_ptr<KitAccountService> account = std::make_shared<KitAccountService>();
    std::shared_ptr<KitAccountInfo> info = std::make_shared<KitAccountInfo>();
    std::shared_ptr<RecordingOrvenel> orvenel = std::make_shared<RecordingOrvenel>();
    std::shared_ptr<OnBoardingServiceImpl> onBoarding = std::make_shared<OnBoardingServiceImpl>();
    KitUrlOpener urls;
};

}  // namespace quenlock::testing
