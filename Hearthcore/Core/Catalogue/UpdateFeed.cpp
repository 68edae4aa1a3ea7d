#include "Hearthcore/Core/Catalogue/UpdateFeed.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "MWHTTP/Serialization.h"

namespace hearthcore {

namespace {

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A number without a leading zero, at most 18 digits (so it fits without overflow).
std::optional<std::uint64_t> number(std::string_view text) {
    if (!isDigits(text) || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

bool isIdentifier(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// The Base64 text decoded into at most `size` bytes at `out`.
bool decodeBase64(std::string_view text, unsigned char *out, size_t size, size_t *decoded) {
    return base64::decodeTo(text, out, size, *decoded);
}

bool isHTTPSAddress(const std::string &text) {
    static constexpr std::string_view prefix = "https://";
    if (text.size() <= prefix.size() || text.size() > UpdateFeed::kMaxURLLength) return false;
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c >= 0x7f; });
}

const Json *member(const Json &object, const char *name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970; nothing for any other text or an impossible date.
std::optional<std::int64_t> utcSeconds(const std::string &text) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    auto number = [&](size_t at, size_t digits) -> std::optional<int> {
        int n = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
               minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    if (*day > kDays[*month - 1] + (*month == 2 && leap ? 1 : 0)) return std::nullopt;
    // Days since 1970 by the civil calendar.
    const int y = *year - (*month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int mp = (*month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + *day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = std::int64_t(era) * 146097 + doe - 719468;
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    if (text.empty() || text.size() > kMaxLength) return std::nullopt;
    const size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        for (std::string_view build : split(text.substr(plus + 1), '.'))
            if (!isIdentifier(build)) return std::nullopt;
        text = text.substr(0, plus);
    }
    SemanticVersion version;
    const size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (std::string_view identifier : split(text.substr(dash + 1), '.')) {
            if (!isIdentifier(identifier) || (isDigits(identifier) && !number(identifier))) return std::nullopt;
            version.preRelease_.emplace_back(identifier);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
        auto value = number(core[i]);
        if (!value) return std::nullopt;
        version.numbers_[i] = *value;
    }
    return version;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion &other) const {
    if (auto order = numbers_ <=> other.numbers_; order != 0) return order;
    // A release is above its pre-releases.
    if (preRelease_.empty() != other.preRelease_.empty())
        return preRelease_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    const size_t shared = std::min(preRelease_.size(), other.preRelease_.size());
    for (size_t i = 0; i < shared; ++i) {
        const std::string &a = preRelease_[i], &b = other.preRelease_[i];
        const bool aNumber = isDigits(a), bNumber = isDigits(b);
        if (aNumber && bNumber) {
            if (auto order = *number(a) <=> *number(b); order != 0) return order;
        } else if (aNumber != bNumber) {
            return aNumber ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto order = a <=> b; order != 0) {
            return order;
        }
    }
    return preRelease_.size() <=> other.preRelease_.size();
}

std::optional<UpdateFeedKey> updateFeedKeyFromBase64(std::string_view text) {
    UpdateFeedKey key{};
    size_t decoded = 0;
    if (!decodeBase64(text, key.data(), key.size(), &decoded) || decoded != key.size()) return std::nullopt;
    return key;
}

const char *describe(UpdateFeedFault fault) {
    switch (fault) {
        case UpdateFeedFault::tooLarge:
            return "the update feed is larger than allowed";
        case UpdateFeedFault::malformed:
            return "the update feed is malformed";
        case UpdateFeedFault::badSignature:
            return "the update feed is not signed by the update key";
        case UpdateFeedFault::stale:
            return "the update feed is older than one already accepted";
    }
    return "the update feed is unusable";
}

bool UpdateFeedMark::isOlderThan(const UpdateFeedMark &newest) const {
    if (version != newest.version) return version < newest.version;
    if (!newest.date) return false;
    return !date || *date < *newest.date;
}

UpdateFeedVerdict UpdateFeed::evaluate(std::string_view body, const UpdateFeedKey &key,
                                       const SemanticVersion &installed,
                                       const std::optional<UpdateFeedMark> &newestAccepted) {
    using Fault = UpdateFeedFault;
    if (body.size() > kMaxBytes) return {Fault::tooLarge};
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(body.data());
    if (mwhttp::jsonNestingExceeds(bytes, body.size(), kMaxNesting)) return {Fault::malformed};
    const Json envelope = Json::parse(body, nullptr, false);
    if (!envelope.is_object()) return {Fault::malformed};
    const Json *feedText = member(envelope, "feed");
    const Json *signatureText = member(envelope, "signature");
    if (!feedText || !signatureText || !feedText->is_string() || !signatureText->is_string()) return {Fault::malformed};

    const std::string &encodedFeed = feedText->get_ref<const std::string &>();
    std::string feed(encodedFeed.size() / 4 * 3 + 3, '\0');
    size_t feedSize = 0;
    if (!decodeBase64(encodedFeed, reinterpret_cast<unsigned char *>(feed.data()), feed.size(), &feedSize))
        return {Fault::malformed};
    feed.resize(feedSize);
    unsigned char signature[crypto_sign_BYTES];
    size_t signatureSize = 0;
    if (!decodeBase64(signatureText->get_ref<const std::string &>(), signature, sizeof signature, &signatureSize) ||
        signatureSize != sizeof signature)
        return {Fault::badSignature};
    if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char *>(feed.data()), feed.size(),
                                    key.data()) != 0)
        return {Fault::badSignature};

    // Signed: now its content counts.
    if (mwhttp::jsonNestingExceeds(reinterpret_cast<const std::uint8_t *>(feed.data()), feed.size(), kMaxNesting))
        return {Fault::malformed};
    const Json content = Json::parse(feed, nullptr, false);
    if (!content.is_object()) return {Fault::malformed};
    const Json *versionText = member(content, "version");
    if (!versionText || !versionText->is_string()) return {Fault::malformed};
    const std::string &versionString = versionText->get_ref<const std::string &>();
    const auto version = SemanticVersion::parse(versionString);
    if (!version) return {Fault::malformed};
    UpdateFeedItem item{versionString, std::nullopt};
    if (const Json *notes = member(content, "release_notes_url")) {
        if (!notes->is_string() || !isHTTPSAddress(notes->get<std::string>())) return {Fault::malformed};
        item.releaseNotesURL = notes->get<std::string>();
    }
    UpdateFeedMark mark{*version, std::nullopt, versionString};
    if (const Json *date = member(content, "date")) {
        if (!date->is_string()) return {Fault::malformed};
        mark.date = utcSeconds(date->get_ref<const std::string &>());
        if (!mark.date) return {Fault::malformed};
    }
    if (newestAccepted && mark.isOlderThan(*newestAccepted)) return {Fault::stale, mark};
    if (*version <= installed) return {std::optional<UpdateFeedItem>(), mark};
    return {std::optional<UpdateFeedItem>(std::move(item)), mark};
}

}  // namespace hearthcore
