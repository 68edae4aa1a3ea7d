// The one-pass reader of metadata text in the form the item model writes it (VaultItemMetadata::fromWrittenText).
//
// It takes a flat JSON object of at most a dozen members whose values are texts, decimal numbers without an
// exponent of up to 18 characters, true, false or null, and whose keys and texts use no escapes but the plain
// ones (\" \\ \/ \b \f \n \r \t). Anything else is left to the general JSON reader, which decides what the text
// holds or refuses it: this reader never refuses text the general one takes, it only declines it.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/ModelSupport.h"
#include "Hearthcore/Core/Model/NoteItem.h"

namespace hearthcore {

namespace {

// The largest written form: the seven common keys and a login's five.
constexpr std::size_t kMostMembers = 12;
constexpr std::size_t kCommonMembers = 7;
constexpr std::array<std::string_view, kCommonMembers> kCommonKeys = {"name",  "dateCreated", "dateUpdated", "type",
                                                                      "trash", "notes",       "dateFilled"};

enum class Kind : std::uint8_t { text, number, yes, no, null };

struct Member {
    std::string_view key;
    Kind kind = Kind::null;
    std::string text;
    double number = 0;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isContinuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

// The length of the well-formed UTF-8 sequence at `at` (whose first byte is at least 0x80), or 0.
std::size_t utf8Length(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0; };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return isContinuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return isContinuation(byte(1), low, high) && isContinuation(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return isContinuation(byte(1), low, high) && isContinuation(byte(2)) && isContinuation(byte(3)) ? 4 : 0;
    }
    return 0;
}

char unescaped(char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return '\0';
    }
}

// The members of a flat object, read in place. Texts it read are wiped when it goes: the text may be declined
// half-way, and what was read of it then is thrown away.
class FlatObject {
public:
    explicit FlatObject(std::string_view s) : s_(s) {}
    FlatObject(const FlatObject &) = delete;
    FlatObject &operator=(const FlatObject &) = delete;
    ~FlatObject() {
        for (Member &m : members_) wipe(m.text);
    }

    // False when the text is not in a form this reader takes.
    bool read() {
        skipSpace();
        if (!take('{')) return false;
        skipSpace();
        if (take('}')) return atEnd();
        for (;;) {
            if (count_ == kMostMembers) return false;
            Member &m = members_[count_++];
            if (!readKey(m.key)) return false;
            skipSpace();
            if (!take(':')) return false;
            skipSpace();
            if (!readValue(m)) return false;
            skipSpace();
            if (take('}')) return atEnd();
            if (!take(',')) return false;
            skipSpace();
        }
    }

    std::size_t size() const { return count_; }
    Member &operator[](std::size_t i) { return members_[i]; }

private:
    void skipSpace() {
        while (at_ < s_.size() && isSpace(s_[at_])) ++at_;
    }
    bool take(char c) {
        if (at_ >= s_.size() || s_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool atEnd() {
        skipSpace();
        return at_ == s_.size();
    }
    bool takeWord(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // A key without escapes; keys this reader knows are plain letters.
    bool readKey(std::string_view &key) {
        if (!take('"')) return false;
        const std::size_t start = at_;
        while (at_ < s_.size() && s_[at_] != '"') {
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c < 0x20 || c == '\\' || c >= 0x80) return false;
            ++at_;
        }
        if (at_ == s_.size()) return false;
        key = s_.substr(start, at_ - start);
        ++at_;
        return true;
    }

    bool readValue(Member &m) {
        if (at_ >= s_.size()) return false;
        switch (s_[at_]) {
            case '"':
                m.kind = Kind::text;
                return readText(m.text);
            case 't':
                m.kind = Kind::yes;
                return takeWord("true");
            case 'f':
                m.kind = Kind::no;
                return takeWord("false");
            case 'n':
                m.kind = Kind::null;
                return takeWord("null");
            default:
                m.kind = Kind::number;
                return readNumber(m.number);
        }
    }

    // A text: measured and checked first, then decoded into a block of its final size, so that it is never
    // copied as it grows.
    bool readText(std::string &out) {
        ++at_;
        const std::size_t start = at_;
        std::size_t length = 0;
        bool escaped = false;
        std::size_t i = at_;
        for (;; ++length) {
            if (i >= s_.size()) return false;
            const auto c = static_cast<unsigned char>(s_[i]);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (i + 1 >= s_.size() || unescaped(s_[i + 1]) == '\0') return false;
                escaped = true;
                i += 2;
            } else if (c >= 0x80) {
                const std::size_t sequence = utf8Length(s_, i);
                if (sequence == 0) return false;
                i += sequence;
                length += sequence - 1;
            } else {
                ++i;
            }
        }
        if (!escaped) {
            out.assign(s_.data() + start, i - start);
        } else {
            out.reserve(length);
            for (std::size_t j = start; j < i; ++j) {
                if (s_[j] == '\\') {
                    out.push_back(unescaped(s_[++j]));
                } else {
                    out.push_back(s_[j]);
                }
            }
        }
        at_ = i + 1;
        return true;
    }

    // A decimal number with a fraction and no exponent, of up to 18 characters: a double holds every such
    // number as the general reader reads it. Others (integers among them) are declined.
    bool readNumber(double &out) {
        const std::size_t start = at_;
        std::size_t i = at_;
        if (i < s_.size() && s_[i] == '-') ++i;
        if (i >= s_.size() || !isDigit(s_[i])) return false;
        if (s_[i] == '0') {
            ++i;
        } else {
            while (i < s_.size() && isDigit(s_[i])) ++i;
        }
        if (i >= s_.size() || s_[i] != '.') return false;
        ++i;
        if (i >= s_.size() || !isDigit(s_[i])) return false;
        while (i < s_.size() && isDigit(s_[i])) ++i;
        if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) return false;
        if (i - start > 18) return false;
        const auto parsed = std::from_chars(s_.data() + start, s_.data() + i, out);
        if (parsed.ec != std::errc() || parsed.ptr != s_.data() + i) return false;
        at_ = i;
        return true;
    }

    std::string_view s_;
    std::size_t at_ = 0;
    std::array<Member, kMostMembers> members_;
    std::size_t count_ = 0;
};

// A date of milliseconds that toDictionary writes back as the same number.
bool readDate(const Member &m, Date &out) {
    if (m.kind != Kind::number) return false;
    out = Date(std::chrono::duration<double>(m.number / 1000.0));
    const double back = model::millisFromDate(out);
    return back == m.number && std::signbit(back) == std::signbit(m.number);
}

}  // namespace

std::shared_ptr<VaultItemMetadata> VaultItemMetadata::fromWrittenText(std::string_view text) {
    FlatObject members(text);
    if (!members.read() || members.size() < kCommonMembers) return nullptr;
    for (std::size_t i = 0; i < kCommonMembers; ++i)
        if (members[i].key != kCommonKeys[i]) return nullptr;

    Member &name = members[0], &created = members[1], &updated = members[2], &type = members[3], &trash = members[4],
           &notes = members[5], &filled = members[6];
    if (type.kind != Kind::text) return nullptr;
    const VaultItemType kind = vaultitemtype::fromVaultItemModel(type.text);
    // Only the spelling toDictionary writes: another one reads as the same kind but is kept as it came.
    if (kind == VaultItemType::other || type.text != vaultitemtype::serializable(kind)) return nullptr;
    if (name.kind != Kind::text) return nullptr;
    if (trash.kind != Kind::yes && trash.kind != Kind::no) return nullptr;
    if (notes.kind != Kind::text && notes.kind != Kind::null) return nullptr;

    // Every refusal comes before a text is moved out of the reader, which wipes what it keeps: the kind's keys in
    // their written order, and its own values texts that are not empty, or null.
    const std::vector<std::string_view> *keys = nullptr;
    switch (kind) {
        case VaultItemType::loginItem:
            keys = &LoginItemMetadata::keysWritten();
            break;
        case VaultItemType::noteItem:
            keys = &NoteItemMetadata::keysWritten();
            break;
        case VaultItemType::creditCardItem:
            keys = &CreditCardItemMetadata::keysWritten();
            break;
        case VaultItemType::other:
            return nullptr;
    }
    if (keys->size() != members.size()) return nullptr;
    for (std::size_t i = kCommonMembers; i < keys->size(); ++i) {
        if ((*keys)[i] != members[i].key) return nullptr;
        // An empty text reads as none, so it is kept as it came.
        if (members[i].kind != Kind::null && (members[i].kind != Kind::text || members[i].text.empty())) return nullptr;
    }

    Common common;
    common.type = kind;
    if (!readDate(created, common.dateCreated) || !readDate(updated, common.dateUpdated)) return nullptr;
    if (filled.kind != Kind::null) {
        Date date;
        if (!readDate(filled, date)) return nullptr;
        common.dateFilled = date;
    }
    common.trash = trash.kind == Kind::yes;
    common.name = std::move(name.text);
    if (notes.kind == Kind::text) common.notes = std::move(notes.text);

    // A kind's own values, each a text that reads as itself or none.
    std::array<std::optional<std::string>, kMostMembers - kCommonMembers> own;
    const std::size_t ownCount = members.size() - kCommonMembers;
    for (std::size_t i = 0; i < ownCount; ++i) {
        Member &m = members[kCommonMembers + i];
        if (m.kind == Kind::text && !m.text.empty()) own[i] = std::move(m.text);
    }
    const WrittenOwn ownRead(own.data(), ownCount);
    std::shared_ptr<VaultItemMetadata> made;
    switch (kind) {
        case VaultItemType::loginItem:
            made = LoginItemMetadata::fromWritten(std::move(common), ownRead);
            break;
        case VaultItemType::noteItem:
            made = NoteItemMetadata::fromWritten(std::move(common), ownRead);
            break;
        case VaultItemType::creditCardItem:
            made = CreditCardItemMetadata::fromWritten(std::move(common), ownRead);
            break;
        case VaultItemType::other:
            break;
    }
    if (!made) return nullptr;
    // Exactly what the typed fields give, in their order: nothing else to keep.
    made->keptForm_ = KeptForm::written;
    made->kept_.reset();
    return made;
}

}  // namespace hearthcore
