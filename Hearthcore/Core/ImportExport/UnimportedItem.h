// Import rows: where a row came from, and one candidate row of an import, shown for review in the app and then
// turned into a vault item by the importer that made it. Rows cross the process link as archived objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Items/VaultItemStore.h"

namespace hearthcore {

enum class ImportSource { Keychain, CSV, Chrome, Other };

namespace importsource {
HEARTHCORE_EXPORT std::string_view rawValue(ImportSource source);  // the case name
// The case whose raw text this is; `Other` for any other text.
HEARTHCORE_EXPORT ImportSource fromRawValue(std::string_view text);
}  // namespace importsource

class HEARTHCORE_EXPORT UnimportedItem final : public UnimportedItemRow, public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.UnimportedItem";

    // A login row: `website` and `loginUrl` come from `address` (see loginAddress).
    static std::shared_ptr<UnimportedItem> login(std::string name, std::optional<std::string> username,
                                                 const std::optional<std::string> &address,
                                                 std::optional<std::string> notes, std::optional<std::string> password,
                                                 std::optional<std::string> otp, ImportSource source, bool showWarning);
    // A keychain row: the website text is both site and login address; no password. `keychainItem` names the
    // keychain item the row was listed from, so that its import reads that item's password.
    static std::shared_ptr<UnimportedItem> keychain(std::string name, std::optional<std::string> username,
                                                    std::optional<std::string> website,
                                                    std::optional<std::string> notes, ImportSource source,
                                                    bool showWarning,
                                                    std::optional<std::string> keychainItem = std::nullopt);
    static std::shared_ptr<UnimportedItem> card(std::string name, std::optional<std::string> cardholder,
                                                std::optional<std::string> cardNumber, int64_t expiryYear,
                                                int64_t expiryMonth, std::optional<std::string> verification,
                                                std::optional<std::string> pin, std::optional<std::string> notes,
                                                std::optional<std::string> hint, std::optional<std::string> cardType,
                                                std::optional<std::string> zipCode, ImportSource source,
                                                bool showWarning);
    static std::shared_ptr<UnimportedItem> note(std::string name, std::optional<std::string> notes, ImportSource source,
                                                bool showWarning);
    // Every text of the row is wiped.
    ~UnimportedItem() override;

    // The site and full login address of an address text: the host (or the whole text when it has none) and the
    // whole text; a text that is not an address is kept whole in both.
    static std::pair<std::optional<std::string>, std::optional<std::string>> loginAddress(
        const std::optional<std::string> &address);

    // UnimportedItemRow
    const std::string &name() const override { return name_; }
    const std::optional<std::string> &username() const override { return username_; }
    const std::optional<std::string> &website() const override { return website_; }
    const std::optional<std::string> &loginUrl() const override { return loginUrl_; }
    const std::optional<std::string> &password() const override { return password_; }
    const std::optional<std::string> &otp() const override { return otp_; }
    const std::optional<std::string> &notes() const override { return notes_; }
    const std::optional<std::string> &cardholder() const override { return cardholder_; }
    const std::optional<std::string> &cardNumber() const override { return cardNumber_; }
    const std::optional<std::string> &verification() const override { return verification_; }
    const std::optional<std::string> &pin() const override { return pin_; }
    const std::optional<std::string> &zipCode() const override { return zipCode_; }
    const std::optional<std::string> &hint() const override { return hint_; }
    int64_t expiryMonth() const override { return expiryMonth_; }
    int64_t expiryYear() const override { return expiryYear_; }

    ImportSource source() const { return source_; }
    const std::optional<std::string> &cardType() const { return cardType_; }
    const std::optional<std::string> &keychainItem() const { return keychainItem_; }
    bool showWarning() const { return showWarning_; }
    // Set by the review screen; true when the row is made.
    bool isChecked() const { return isChecked_.load(); }
    void setChecked(bool checked) { isChecked_.store(checked); }
    // Set once the row's item is being made; false when the row is made.
    bool wasAdded() const { return wasAdded_.load(); }
    void setWasAdded(bool added) { wasAdded_.store(added); }

    // The keyed archive form: every key as a plain value (texts, integers, Booleans).
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    // nullptr, with the decoding failed, when "name", "expiryYear", "expiryMonth", "source", "isChecked" or
    // "wasAdded" is missing or of the wrong type.
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    // Registers the class with the keyed archive once per process.
    static void registerClass();

private:
    UnimportedItem() = default;

    std::string name_;
    std::optional<std::string> notes_;
    ImportSource source_ = ImportSource::Other;
    std::optional<std::string> username_, website_, loginUrl_, password_, otp_;
    std::optional<std::string> cardholder_, cardNumber_;
    int64_t expiryYear_ = 0;
    int64_t expiryMonth_ = 0;
    std::optional<std::string> verification_, pin_;
    std::atomic<bool> isChecked_{true};
    std::atomic<bool> wasAdded_{false};
    std::optional<std::string> hint_, zipCode_, cardType_, keychainItem_;
    bool showWarning_ = false;
};

using UnimportedItemPtr = std::shared_ptr<UnimportedItem>;

}  // namespace hearthcore
