// Credit cards: the item, its descriptive part (brand name and masked number) and its secret part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Model/CreditCardType.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore {

class HEARTHCORE_EXPORT CreditCardItemMetadata : public VaultItemMetadata {
public:
    static constexpr const char *kClassName = "Hearthcore.CreditCardItemMetadata";

    // `cardType` as given, or the display name of the brand detected from `number`; `hint` the masked number.
    // The number itself is not kept.
    CreditCardItemMetadata(std::string name, std::optional<Date> dateCreated, std::optional<Date> dateUpdated,
                           std::optional<Date> dateFilled, std::optional<bool> trash,
                           std::optional<std::string> cardType, std::string_view number);

    // nullptr unless `dict` is an object with a text "type" that names a credit card.
    static std::shared_ptr<CreditCardItemMetadata> fromDictionary(const Json &dict);
    // For fromWrittenText: the kind's own values read from written text; nullptr unless there are as many as its
    // own written keys.
    static std::shared_ptr<CreditCardItemMetadata> fromWritten(Common common, WrittenOwn own);
    // The keys this class writes, in their order (what writtenKeys() gives).
    static const std::vector<std::string_view> &keysWritten();

    // For the factories, which make the object and its count in one block; the tag cannot be named elsewhere.
    CreditCardItemMetadata(Made, std::optional<std::string> cardType, std::optional<std::string> hint, Common common);

    // The masked number shown in lists.
    static std::string generateHint(std::string_view number);
    // The brand of a number written with or without white space.
    static CreditCardType cardType(std::string_view number);

    const std::optional<std::string> &cardType() const { return cardType_; }
    const std::optional<std::string> &hint() const { return hint_; }

    Json toDictionary() const override;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

protected:
    const std::vector<std::string_view> &writtenKeys() const override;
    std::optional<Json> heldValue(std::string_view key) const override;

private:
    const std::optional<std::string> cardType_;
    const std::optional<std::string> hint_;
};

class HEARTHCORE_EXPORT CreditCardItemContent : public VaultItemContent {
public:
    static constexpr const char *kClassName = "CreditCardItemContent";

    struct Fields {
        std::optional<std::string> cardholder;
        std::optional<std::string> number;
        std::optional<std::string> verification;
        std::optional<int64_t> expiryMonth;
        std::optional<int64_t> expiryYear;
        std::optional<std::string> pin;
        std::optional<std::string> zipCode;
        std::optional<std::string> notes;
    };

    // Text fields from text entries, the expiry fields from integer entries; the whole dictionary is kept.
    explicit CreditCardItemContent(Json dict);
    // The card's texts are wiped when the content goes.
    ~CreditCardItemContent() override;

    const Fields &fields() const { return fields_; }
    const std::optional<std::string> &cardholder() const { return fields_.cardholder; }
    const std::optional<std::string> &number() const { return fields_.number; }
    const std::optional<std::string> &verification() const { return fields_.verification; }
    const std::optional<int64_t> &expiryMonth() const { return fields_.expiryMonth; }
    const std::optional<int64_t> &expiryYear() const { return fields_.expiryYear; }
    const std::optional<std::string> &pin() const { return fields_.pin; }
    const std::optional<std::string> &zipCode() const { return fields_.zipCode; }
    const std::optional<std::string> &notes() const { return fields_.notes; }

    Json toDictionary() const override;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

private:
    CreditCardItemContent(Fields fields, Json kept);

    const Fields fields_;
};

class HEARTHCORE_EXPORT CreditCardItem : public VaultItem {
public:
    static constexpr const char *kClassName = "Hearthcore.CreditCardItem";

    CreditCardItem(std::string vaultUuid, std::string itemUuid, std::string keyGenerator, const VaultItem *previous,
                   std::shared_ptr<CreditCardItemMetadata> metadata, EncryptedContentPtr content, bool browser = false);
    CreditCardItem(const VaultItem &oldItem, std::shared_ptr<CreditCardItemMetadata> metadata,
                   EncryptedContentPtr content);

    static std::shared_ptr<CreditCardItem> fromResultSet(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                         const Json &row);
    static std::shared_ptr<CreditCardItem> fromDictionary(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                          const Json &dict);
    // For the factories (the tag cannot be named elsewhere).
    CreditCardItem(Made, Fields fields) : VaultItem(std::move(fields)) {}

    // The name score plus 2 when the lower-cased hint contains the whole query.
    int matches(std::string_view query) const override;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
};

}  // namespace hearthcore
