// Fakes for the item detail pane: a factory whose saves wait until the test answers them, a favicon index of
// plain labels, a browser agent and a current page that record what they are asked.
#pragma once

#include <QLabel>
#include <deque>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Screens/Detail/VaultItemDetailController.h"
#include "tests/Screens/screen_fakes.h"
#include "tests/support/fake_host_resolver.h"

namespace screens_test {

class PendingSaveFactory final : public VaultItemFactoryService {
public:
    struct LoginSave {
        std::optional<std::string> password, otp;
        std::string notes;
        std::shared_ptr<LoginItemMetadata> meta;
        std::optional<std::string> vaultUuid;
        LoginItemPtr oldItem;
        Promise<LoginItemPtr> promise;
    };
    struct CardSave {
        std::string cardholder, number, verification, pin, zip, notes;
        int64_t month = 0, year = 0;
        std::shared_ptr<CreditCardItemMetadata> meta;
        std::optional<std::string> vaultUuid;
        CreditCardItemPtr oldItem;
        Promise<CreditCardItemPtr> promise;
    };
    std::deque<LoginSave> logins;
    std::deque<CardSave> cards;
    bool answerAtOnce = false;

    Future<LoginItemPtr> newLoginItem(const std::optional<std::string> &password, const std::optional<std::string> &otp,
                                      const std::string &notes, std::shared_ptr<LoginItemMetadata> meta,
                                      const std::optional<std::string> &vaultUuid, const LoginItemPtr &oldItem,
                                      bool) override {
        logins.push_back({password, otp, notes, meta, vaultUuid, oldItem, {}});
        auto future = logins.back().promise.future();
        if (answerAtOnce) storeLogin(logins.size() - 1);
        return future;
    }
    Future<CreditCardItemPtr> newCreditCardItem(const std::string &cardholder, const std::string &number,
                                                const std::string &verification, int64_t month, int64_t year,
                                                const std::string &pin, const std::string &zip,
                                                const std::string &notes, std::shared_ptr<CreditCardItemMetadata> meta,
                                                const std::optional<std::string> &vaultUuid,
                                                const CreditCardItemPtr &oldItem, bool) override {
        cards.push_back({cardholder, number, verification, pin, zip, notes, month, year, meta, vaultUuid, oldItem, {}});
        auto future = cards.back().promise.future();
        if (answerAtOnce) storeCard(cards.size() - 1);
        return future;
    }
    // Completes a save with the revision the real factory would build.
    void storeLogin(std::size_t i) {
        auto &save = logins[i];
        save.promise.success(save.oldItem ? std::make_shared<LoginItem>(*save.oldItem, save.meta, someContent())
                                          : std::make_shared<LoginItem>(save.vaultUuid.value_or("main"), "stored-login",
                                                                        "key-5", nullptr, save.meta, someContent()));
    }
    void storeCard(std::size_t i) {
        auto &save = cards[i];
        save.promise.success(save.oldItem
                                 ? std::make_shared<CreditCardItem>(*save.oldItem, save.meta, someContent())
                                 : std::make_shared<CreditCardItem>(save.vaultUuid.value_or("main"), "stored-card",
                                                                    "key-6", nullptr, save.meta, someContent()));
    }

    Future<LoginItemPtr> updateFilledDate(const LoginItemPtr &login, const std::optional<std::string> &) override {
        return Future<LoginItemPtr>::succeeded(login);
    }
    Future<CreditCardItemPtr> updateFilledDate(const CreditCardItemPtr &card,
                                               const std::optional<std::string> &) override {
        return Future<CreditCardItemPtr>::succeeded(card);
    }
    Future<NoteItemPtr> newNoteItem(const std::string &, std::shared_ptr<NoteItemMetadata>,
                                    const std::optional<std::string> &, const NoteItemPtr &, bool) override {
        return Future<NoteItemPtr>::failed(SharedError::expectedError());
    }
    Future<std::vector<VaultItemPtr>> bulkImportItems(const std::vector<UnimportedItemRowPtr> &,
                                                      const std::string &) override {
        return Future<std::vector<VaultItemPtr>>::failed(SharedError::expectedError());
    }
};

// Icons are labels naming what they stand for.
class LabelFavicons final : public screens::FaviconService {
public:
    std::map<std::string, screens::FaviconElement> index;
    const std::map<std::string, screens::FaviconElement> &favicons() const override { return index; }
    std::optional<std::filesystem::path> faviconDirectory() const override { return std::nullopt; }
    void populateFavicons() override {}
    std::optional<std::string> getImageURL(const std::string &) override { return std::nullopt; }
    QWidget *getFavicon(const VaultItem *, std::optional<double>) override { return icon("item"); }
    QWidget *getFavicon(const LoginItemMetadata &meta, const std::string &, std::optional<double>) override {
        return icon("login " + meta.website().value_or(""));
    }
    QWidget *getFavicon(const CreditCardItemMetadata &) override { return icon("card"); }
    QWidget *getFavicon(const NoteItemMetadata &, bool) override { return icon("note"); }
    QWidget *getFavicon(const std::optional<std::string> &type) override { return icon("card " + type.value_or("")); }
    QWidget *getFavicon(const screens::FaviconElement &element, std::optional<double>) override {
        return icon("site " + element.title);
    }
    QWidget *getFavicon(const std::string &name, const std::optional<std::string> &, const std::optional<std::string> &,
                        std::optional<double>) override {
        return icon(name);
    }
    Event<screens::FaviconsChangedStatus> &faviconsChangedEvent() override { return changed_; }
    void add(const std::string &title, const std::string &url, std::int64_t rank) {
        index[url] = {title, url, title + ".png", rank, 32};
    }

private:
    static QWidget *icon(const std::string &what) {
        auto *label = new QLabel(QString::fromStdString(what));
        label->setObjectName("icon");
        return label;
    }
    Event<screens::FaviconsChangedStatus> changed_;
};

class RecordingBrowserAgent final : public BrowserAgentProtocol {
public:
    std::vector<std::string> fills;
    std::vector<std::string> passwords;
    Future<Unit> fillVaultItem(const VaultItemRef &item, const std::optional<std::string> &query) override {
        fills.push_back(item->uuid() + " into " + query.value_or("<none>"));
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> fillPassword(const std::string &password) override {
        passwords.push_back(password);
        return Future<Unit>::succeeded(Unit{});
    }
    Event<std::string> &browserExtensionInstalledEvent() override { return installed_; }
    void installSafari() override {}

private:
    Event<std::string> installed_;
};

class FixedPage final : public screens::CurrentPageProvider {
public:
    std::optional<std::string> address;
    std::optional<std::string> currentPageAddress() override { return address; }
};

struct DetailFakes {
    ScreenServices screens;
    std::shared_ptr<PendingSaveFactory> factory = std::make_shared<PendingSaveFactory>();
    std::shared_ptr<LabelFavicons> favicons = std::make_shared<LabelFavicons>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<RecordingBrowserAgent> browser = std::make_shared<RecordingBrowserAgent>();
    std::shared_ptr<fakes::FakeHostResolver> hosts = std::make_shared<fakes::FakeHostResolver>();
    std::shared_ptr<FixedPage> page = std::make_shared<FixedPage>();
    std::shared_ptr<desktop::RecordingUrlOpener> urls = std::make_shared<desktop::RecordingUrlOpener>();

    screens::VaultItemDetailServices services() const {
        return {factory, favicons, clipboard, browser, hosts, page, nullptr, urls};
    }
    std::shared_ptr<screens::VaultItemDetailController> makePane() const {
        return screens::VaultItemDetailController::make(services(),
                                                        screens::QLVaultItemViewModel::make(screens.services()));
    }
};

inline std::shared_ptr<LoginItemContent> loginContent(const std::string &password, const std::string &notes = "") {
    return std::make_shared<LoginItemContent>(Json{{"password", password}, {"notes", notes}});
}

inline std::shared_ptr<CreditCardItemContent> cardContent(const std::string &number, int64_t month = 4,
                                                          int64_t year = 2029) {
    return std::make_shared<CreditCardItemContent>(Json{{"cardholder", "Ana Lima"},
                                                        {"number", number},
                                                        {"verification", "123"},
                                                        {"expiryMonth", month},
                                                        {"expiryYear", year},
                                                        {"pin", "0000"},
                                                        {"zipCode", "1000"}});
}

inline LoginItemPtr loginAt(const std::string &name, const std::string &website, Date created, Date updated,
                            std::optional<Date> filled = std::nullopt) {
    auto meta = std::make_shared<LoginItemMetadata>(name, "ana", website, std::nullopt, created, updated, filled);
    return std::make_shared<LoginItem>("vault-7", name + "-item", "key-2", nullptr, meta, someContent());
}

}  // namespace screens_test
