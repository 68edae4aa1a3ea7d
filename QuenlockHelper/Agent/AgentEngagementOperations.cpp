// Touch ID, health and analytics events, imports, user settings, feedback, achievements, the updater, export,
// sharing, one-time passwords, the clipboard, in-app messages and the public suffix list.
#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Core/Model/UserDefaultKey.h"
#include "QuenlockHelper/Agent/Agent.h"
#include "QuenlockHelper/Agent/AgentSupport.h"

namespace quenlockhelper {

using namespace agent;
using hearthcore::AchievementID;
using hearthcore::UnimportedItem;
using hearthcore::VaultItemPtr;
using hearthcore::link::InAppMessage;
using hearthcore::link::InAppMessageAction;
using hearthcore::link::InAppMessageCondition;

namespace {

Future<Values> general(std::string message) {
    return failed(SharedError::generalError(std::move(message)));
}

Future<Values> touchIDNotAvailable() {
    return failed(SharedError::biometricIDError(hearthcore::BiometricIDError::unavailable));
}

Values flagValues(bool b) {
    return {Value(b)};
}

// The items an importer made, or none.
Values importedItems(const std::optional<std::vector<VaultItemPtr>> &items) {
    return {items ? objectArray(*items) : Value(hearthcore::archive::Null{})};
}

Values rows(const std::vector<hearthcore::UnimportedItemPtr> &list) {
    return {objectArray(list)};
}

// An achievement named by the app: one of the catalogue's identifiers ("other" names none).
std::optional<AchievementID> achievementByName(const std::string &name) {
    auto id = hearthcore::achievementIDFromRawValue(name);
    if (!id || *id == AchievementID::other) return std::nullopt;
    return id;
}

Future<Values> unknownAchievement(const std::string &name) {
    return general("Unrecognized achievement \"" + name + "\", check enum: AchievementID");
}

// The settings key the app names, or nothing.
std::optional<hearthcore::UserDefaultKey> settingsKey(const std::string &name) {
    return hearthcore::userDefaultKeyFromRawValue(name);
}

Future<Values> unknownSettingsKey(const std::string &name) {
    return general("Unrecognized settings key \"" + name + "\", check enum: UserDefaultKey");
}

}  // namespace

void Agent::serveEngagementOperations() {
    // Nothing in this program can check the owner's fingerprint: Touch ID is never available, and no stored
    // secret is ever handed out through it.
    serve("touchIDSet:forKey:reply:", [](Agent &a, const Values &args) {
        auto s = a.services_->touchID.get();
        if (!s || !s->isAvailable()) return touchIDNotAvailable();
        return done(s->set(text(args, 0), text(args, 1)));
    });
    serve("touchIDGet:reply:", [](Agent &, const Values &) { return touchIDNotAvailable(); });
    serve("touchIDDelete:reply:", [](Agent &a, const Values &args) {
        auto s = a.services_->touchID.get();
        if (!s || !s->isAvailable()) return touchIDNotAvailable();
        return done(s->deleteValue(text(args, 0)));
    });

    serve("postEvent:body:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->healthMonitor, [&](hearthcore::HealthMonitorService &s) {
            return done(s.postEvent(text(args, 0), optionalText(args, 1)));
        });
    });
    serve("postUnauthenticatedEvent:body:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->healthMonitor, [&](hearthcore::HealthMonitorService &s) {
            return done(s.postUnauthenticatedEvent(text(args, 0), optionalText(args, 1)));
        });
    });
    serve("postFeatureUsed:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->orvenel,
                    [&](hearthcore::OrvenelService &s) { return done(s.postFeatureUsed(text(args, 0))); });
    });
    serve("postDeviceAdded:reply:", [](Agent &a, const Values &args) {
        auto type = hearthcore::clientTypeFromRawValue(text(args, 0));
        if (!type) return general("Unrecognized clientType, check enum: OVClientType");
        return with(a.services_->orvenel,
                    [&](hearthcore::OrvenelService &s) { return done(s.postDeviceAdded(*type)); });
    });
    serve("postVaultSnapshotWithLoginItemsCount:creditCardItemsCount:noteItemsCount::",
          [](Agent &a, const Values &args) {
              return with(a.services_->orvenel, [&](hearthcore::OrvenelService &s) {
                  return done(s.postVaultSnapshot(integer(args, 0), integer(args, 1), integer(args, 2)));
              });
          });
    serve("shouldSendSnapshot:", [](Agent &a, const Values &) {
        return with(a.services_->orvenel,
                    [](hearthcore::OrvenelService &s) { return reply(s.shouldSendSnapshot(), flagValues); });
    });
    // The four stage messages differ in which of the two flags they carry; a flag not carried stays absent.
    struct StageForm {
        const char *selector;
        int newAccountAt;  // the argument of each flag, or -1
        int loginAt;
    };
    for (StageForm form :
         {StageForm{"viewedStage::", -1, -1}, StageForm{"viewedStage:isNewAccount::", 1, -1},
          StageForm{"viewedStage:isLogin::", -1, 1}, StageForm{"viewedStage:isNewAccount:isLogin::", 1, 2}}) {
        serve(form.selector, [form](Agent &a, const Values &args) {
            auto stage = hearthcore::stageNameFromRawValue(text(args, 0));
            if (!stage) return general("Unrecognized clientType, check enum: OVStageName");
            auto at = [&args](int i) { return i < 0 ? std::nullopt : std::optional<bool>(flag(args, size_t(i))); };
            return with(a.services_->orvenel, [&](hearthcore::OrvenelService &s) {
                return done(s.viewedStage(*stage, at(form.newAccountAt), at(form.loginAt)));
            });
        });
    }
    serve("sendPendingEvents:", [](Agent &a, const Values &) {
        return with(a.services_->orvenel, [](hearthcore::OrvenelService &s) { return done(s.sendPendingEvents()); });
    });

    serve("setUserSettingsDefaultsWithForce::", [](Agent &a, const Values &args) {
        return with(a.services_->userSettings,
                    [&](hearthcore::UserSettingsService &s) { return done(s.setDefaults(flag(args, 0))); });
    });
    serve("setUserSettingsValue:for::", [](Agent &a, const Values &args) {
        auto key = settingsKey(text(args, 1));
        if (!key) return unknownSettingsKey(text(args, 1));
        return with(a.services_->userSettings,
                    [&](hearthcore::UserSettingsService &s) { return done(s.setValue(args.at(0), *key)); });
    });
    serve("getUserSettingsValueFor::", [](Agent &a, const Values &args) {
        auto key = settingsKey(text(args, 0));
        if (!key) return unknownSettingsKey(text(args, 0));
        return with(a.services_->userSettings, [&](hearthcore::UserSettingsService &s) {
            return reply(s.getValue(*key), [](const Value &v) { return Values{v}; });
        });
    });
    serve("userDidInteract:", [](Agent &a, const Values &) {
        return with(a.services_->userSettings,
                    [](hearthcore::UserSettingsService &s) { return done(s.userDidInteract()); });
    });
    serve("userDidCloseWindow:", [](Agent &a, const Values &) {
        return with(a.services_->userSettings,
                    [](hearthcore::UserSettingsService &s) { return done(s.userDidCloseWindow()); });
    });

    serve("submitFeedback:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->feedback,
                    [&](hearthcore::FeedbackService &s) { return reply(s.submitFeedback(text(args, 0)), flagValues); });
    });
    serve("submitFeedback:sendLogs:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->feedback, [&](hearthcore::FeedbackService &s) {
            return reply(s.submitFeedback(text(args, 0), flag(args, 1)), flagValues);
        });
    });

    auto achievements = [](const std::vector<hearthcore::AchievementPtr> &list) { return Values{objectArray(list)}; };
    using AchievementList = Future<std::vector<hearthcore::AchievementPtr>> (hearthcore::AchievementService::*)();
    for (auto [selector, list] :
         {std::pair<const char *, AchievementList>{"getViewableAchievements:",
                                                   &hearthcore::AchievementService::getViewableAchievements},
          {"getAllAchievements:", &hearthcore::AchievementService::getAllAchievements},
          {"getUnseenAchievements:", &hearthcore::AchievementService::getUnseenAchievements}}) {
        serve(selector, [achievements, list = list](Agent &a, const Values &) {
            return with(a.services_->achievements,
                        [&](hearthcore::AchievementService &s) { return reply((s.*list)(), achievements); });
        });
    }
    serve("getCompletedAchievementsCount:", [](Agent &a, const Values &) {
        return with(a.services_->achievements, [](hearthcore::AchievementService &s) {
            return reply(s.getCompletedAchievementsCount(), [](int64_t n) { return Values{Value(n)}; });
        });
    });
    serve("syncAchievements:", [](Agent &a, const Values &) {
        return with(a.services_->achievements,
                    [](hearthcore::AchievementService &s) { return done(s.syncAchievements()); });
    });
    serve("obtain:raiseEvent:reply:", [](Agent &a, const Values &args) {
        auto id = achievementByName(text(args, 0));
        if (!id) return unknownAchievement(text(args, 0));
        return with(a.services_->achievements,
                    [&](hearthcore::AchievementService &s) { return done(s.obtain(*id, flag(args, 1))); });
    });
    using ByName = Future<Unit> (hearthcore::AchievementService::*)(AchievementID);
    for (auto [selector, op] :
         {std::pair<const char *, ByName>{"postAchievementObtained:reply:",
                                          &hearthcore::AchievementService::postAchievementObtained},
          {"postAchievementRevealed:reply:", &hearthcore::AchievementService::postAchievementRevealed},
          {"seenCompletedAchievement:reply:", &hearthcore::AchievementService::seenCompletedAchievement}}) {
        serve(selector, [op = op](Agent &a, const Values &args) {
            auto id = achievementByName(text(args, 0));
            if (!id) return unknownAchievement(text(args, 0));
            return with(a.services_->achievements,
                        [&](hearthcore::AchievementService &s) { return done((s.*op)(*id)); });
        });
    }
    serve("isAchievementCompleted:reply:", [](Agent &a, const Values &args) {
        auto id = achievementByName(text(args, 0));
        if (!id) return unknownAchievement(text(args, 0));
        return with(a.services_->achievements, [&](hearthcore::AchievementService &s) {
            return reply(s.isAchievementCompleted(*id), flagValues);
        });
    });
}

void Agent::serveImportOperations() {
    serve("getKeychainUnimportedItems:reply:", [](Agent &a, const Values &) {
        return with(a.services_->keychainImport,
                    [](hearthcore::KeychainImportService &s) { return reply(s.getUnimportedItems(), rows); });
    });
    serve("importKeychainItems:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->keychainImport, [&](hearthcore::KeychainImportService &s) {
            return reply(s.importItems(objects<UnimportedItem>(args, 0)), importedItems);
        });
    });
    serve("getChromeUnimportedItems:reply:", [](Agent &a, const Values &) {
        return with(a.services_->chromeImport,
                    [](hearthcore::ChromeImportService &s) { return reply(s.getUnimportedItems(), rows); });
    });
    serve("importChromeItems:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->chromeImport, [&](hearthcore::ChromeImportService &s) {
            return reply(s.importItems(objects<UnimportedItem>(args, 0)), importedItems);
        });
    });
    // The CSV importer reads the file the app names, which must be given by its absolute path.
    serve("getCsvUnimportedItems:reply:", [](Agent &a, const Values &args) {
        std::any source;
        if (const auto *path = args.at(0).get<std::string>()) {
            if (auto why = pathRefusal(*path)) return general(*why);
            source = *path;
        } else if (!args.at(0).isNull()) {
            return general("the CSV source is not a file path");
        }
        return with(a.services_->csvImport,
                    [&](hearthcore::CsvImportService &s) { return reply(s.getUnimportedItems(source), rows); });
    });
    serve("importCsvItems:reply:", [](Agent &a, const Values &args) {
        return with(a.services_->csvImport, [&](hearthcore::CsvImportService &s) {
            hearthcore::ImportService &importer = s;
            return reply(importer.importItems(objects<UnimportedItem>(args, 0)), importedItems);
        });
    });
    serve("importCsvItemsFromPath:reply:", [](Agent &a, const Values &args) {
        if (auto why = pathRefusal(text(args, 0))) return general(*why);
        return with(a.services_->csvImport, [&](hearthcore::CsvImportService &s) {
            return reply(s.importItems(text(args, 0)), importedItems);
        });
    });
}

void Agent::serveUtilityOperations() {
    serve("setupUpdater:", [](Agent &a, const Values &args) {
        if (auto s = a.services_->update.get()) s->setupUpdater(optionalText(args, 0));
        return Future<Values>::succeeded({});
    });
    serve("checkForUpdates:", [](Agent &a, const Values &) {
        return with(a.services_->update, [](UpdateService &s) { return done(s.checkForUpdates()); });
    });
    serve("restartAndUpdate:", [](Agent &a, const Values &) {
        return with(a.services_->update, [](UpdateService &s) { return done(s.restartAndUpdate()); });
    });
    serve("getReleaseNotesURL:", [](Agent &a, const Values &) {
        return with(a.services_->update, [](UpdateService &s) {
            return reply(s.getReleaseNotesURL(), [](const std::string &url) { return Values{Value(url)}; });
        });
    });
    // The export writes only a file it has created itself, new, at an absolute path, and only for a connection
    // that has lately proven the master password.
    serve("export::", [](Agent &a, const Values &args) {
        return a.afterFreshProof(
            [&a, args] {
                auto s = a.services_->exporter.get();
                if (!s) return unavailable(a.services_->exporter.name());
                std::string error;
                int errorNumber = 0;
                auto file = ReservedFile::create(text(args, 0), error, errorNumber);
                if (!file) {
                    QL_LOG_ERROR("export refused: {}", error);
                    return errorNumber != 0 ? Future<Values>::failed(hearthcore::exportFileError(errorNumber))
                                            : general(error);
                }
                hearthcore::Promise<Values> promise;
                s->exportToFilePath(text(args, 0))
                    .onComplete(ExecutionContext::immediate(),
                                [promise, file = *file](const hearthcore::Result<std::string> &r) mutable {
                                    if (r.hasError()) {
                                        file.removeIfUnchanged();
                                        promise.failure(r.error());
                                    } else {
                                        promise.success({Value(r.value())});
                                    }
                                });
                return promise.future();
            },
            SharedError::exportError(hearthcore::ExportError::freshProofNeeded));
    });
    serve("cancelExport", [](Agent &a, const Values &) {
        if (auto s = a.services_->exporter.get()) s->cancelExport();
        return Future<Values>::succeeded({});
    });
    serve("shareItem:destroyOnView::", [](Agent &a, const Values &args) {
        auto item = object<hearthcore::VaultItem>(args, 0);
        if (!item) return general("the item is missing");
        return with(a.services_->itemSharing, [&](hearthcore::ItemSharingService &s) {
            return reply(s.shareItem(item, flag(args, 1)), [](const std::string &link) { return Values{Value(link)}; });
        });
    });
    serve("forwardMessage:", [](Agent &, const Values &) {
        QL_LOG_INFO("got message");
        return Future<Values>::succeeded({});
    });
    serve("generateOTPWithValue::", [](Agent &a, const Values &args) {
        return with(a.services_->otp, [&](hearthcore::OTPService &s) {
            return reply(s.generateOTP(text(args, 0)),
                         [](const hearthcore::OTPTokenPtr &t) { return Values{objectValue(t)}; });
        });
    });
    serve("copyToClipboard:", [](Agent &, const Values &args) {
        // Looked up at every call.
        if (auto s = hearthcore::service<hearthcore::ClipboardService>()) s->copyToClipboard(text(args, 0));
        return Future<Values>::succeeded({});
    });
    serve("shouldUpdatePSL:", [](Agent &a, const Values &) {
        return with(a.services_->hostResolverSync,
                    [](HostResolverSyncService &s) { return reply(s.shouldUpdatePSL(), flagValues); });
    });

    serve("getName:", [](Agent &a, const Values &) {
        return with(a.services_->inAppMessages,
                    [](InAppMessageService &s) { return Future<Values>::succeeded({Value(s.getName())}); });
    });
    serve("registerWithMessages:", [](Agent &a, const Values &args) {
        if (auto s = a.services_->inAppMessages.get()) s->registerMessages(objects<const InAppMessage>(args, 0));
        return Future<Values>::succeeded({});
    });
    serve("registerWithMessage:", [](Agent &a, const Values &args) {
        auto message = object<const InAppMessage>(args, 0);
        if (auto s = a.services_->inAppMessages.get(); s && message) s->registerMessage(message);
        return Future<Values>::succeeded({});
    });
    serve("postAction:message:", [](Agent &a, const Values &args) {
        auto action = object<const InAppMessageAction>(args, 0);
        auto message = object<const InAppMessage>(args, 1);
        if (auto s = a.services_->inAppMessages.get(); s && action && message) s->postAction(action, message);
        return Future<Values>::succeeded({});
    });
    serve("shouldShowWithContext:::", [](Agent &a, const Values &args) {
        int64_t context = integer(args, 0);
        if (context < 0 || context > static_cast<int64_t>(hearthcore::InAppMessageAppContext::none))
            return general("Unrecognized context " + std::to_string(context) + ", check enum: InAppMessageAppContext");
        return with(a.services_->inAppMessages, [&](InAppMessageService &s) {
            return reply(s.shouldShow(static_cast<hearthcore::InAppMessageAppContext>(context), flag(args, 1)),
                         [](const InAppMessagePtr &m) { return Values{objectValue(m)}; });
        });
    });
    serve("shouldShowMessageWithCondition:message::", [](Agent &a, const Values &args) {
        auto condition = object<const InAppMessageCondition>(args, 0);
        auto message = object<const InAppMessage>(args, 1);
        if (!condition || !message) return general("the condition or the message is missing");
        return with(a.services_->inAppMessages,
                    [&](InAppMessageService &s) { return reply(s.shouldShowMessage(condition, message), flagValues); });
    });
}

}  // namespace quenlockhelper
