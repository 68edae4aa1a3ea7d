#include "Hearthcore/Core/Foundation/StringHelpers.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <memory>
#include <vector>

namespace hearthcore::strings {
namespace {

// One character iterator per thread: making one is costly, and an iterator serves one text at a time. A walk
// that starts while the thread's iterator is busy gets a copy of its own.
struct ThreadIterator {
    std::unique_ptr<icu::BreakIterator> iterator;
    bool busy = false;
};

ThreadIterator &threadIterator() {
    thread_local ThreadIterator shared = [] {
        UErrorCode status = U_ZERO_ERROR;
        ThreadIterator made;
        made.iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.iterator.reset();
        return made;
    }();
    return shared;
}

std::int32_t clampedLength(std::string_view text) {
    return text.size() > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(text.size());
}

// Walks the character boundaries of a text as byte offsets. A step from an ASCII character that an ASCII
// character or the end follows is taken without the break rules: no ASCII character extends another or is
// extended by one, CR before LF alone excepted, so each such character is a character of its own. Only a step that
// meets a byte above ASCII or CR LF sets the iterator up (most texts the helper walks are ASCII).
class Characters {
public:
    explicit Characters(std::string_view text) : text_(text), length_(clampedLength(text)) {}
    ~Characters() {
        // The iterator keeps its own copy of the text it walked (in UTF-16, which may be a secret's): it is set to an
        // empty text before it goes back to the thread or is freed.
        if (iterator_ != nullptr) {
            UErrorCode status = U_ZERO_ERROR;
            UText empty = UTEXT_INITIALIZER;
            utext_openUTF8(&empty, "", 0, &status);
            if (U_SUCCESS(status)) iterator_->setText(&empty, status);
            utext_close(&empty);
        }
        if (borrowed_ != nullptr) borrowed_->busy = false;
        if (opened_) utext_close(&utext_);
    }
    Characters(const Characters &) = delete;
    Characters &operator=(const Characters &) = delete;

    // The byte offset of the end of the next character, or nothing at the end of the text.
    std::optional<std::size_t> next() {
        if (position_ >= length_) return std::nullopt;
        if (isLoneASCIICharacter(position_)) {
            ++position_;
        } else if (iterator() != nullptr) {
            std::int32_t boundary = iterator_->following(position_);
            position_ = boundary == icu::BreakIterator::DONE ? length_ : boundary;
        } else {
            // Without break rules every code point is a character.
            UChar32 c;
            U8_NEXT_OR_FFFD(text_.data(), position_, length_, c);
            (void)c;
        }
        return static_cast<std::size_t>(position_);
    }

private:
    bool isLoneASCIICharacter(std::int32_t at) const {
        const auto byte = [&](std::int32_t i) {
            return static_cast<unsigned char>(text_[static_cast<std::size_t>(i)]);
        };
        if (byte(at) >= 0x80) return false;
        if (at + 1 >= length_) return true;
        return byte(at + 1) < 0x80 && !(byte(at) == '\r' && byte(at + 1) == '\n');
    }

    icu::BreakIterator *iterator() {
        if (opened_) return iterator_;
        opened_ = true;
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&utext_, text_.data(), length_, &status);
        if (U_FAILURE(status)) return nullptr;
        ThreadIterator &shared = threadIterator();
        if (!shared.iterator) return nullptr;
        if (shared.busy) {
            own_.reset(shared.iterator->clone());
            iterator_ = own_.get();
        } else {
            shared.busy = true;
            borrowed_ = &shared;
            iterator_ = shared.iterator.get();
        }
        if (iterator_ != nullptr) {
            iterator_->setText(&utext_, status);
            if (U_FAILURE(status)) iterator_ = nullptr;
        }
        return iterator_;
    }

    std::string_view text_;
    std::int32_t length_;
    std::int32_t position_ = 0;
    bool opened_ = false;
    UText utext_ = UTEXT_INITIALIZER;
    icu::BreakIterator *iterator_ = nullptr;
    ThreadIterator *borrowed_ = nullptr;
    std::unique_ptr<icu::BreakIterator> own_;
};

// The byte offset at which character `n` starts, or the text's size when it has no more than n characters.
std::size_t offsetOfCharacter(std::string_view text, long n) {
    if (n <= 0) return 0;
    Characters characters(text);
    std::size_t offset = 0;
    for (long i = 0; i < n; ++i) {
        auto end = characters.next();
        if (!end) return text.size();
        offset = *end;
    }
    return offset;
}

bool isWhitespaceOrNewline(UChar32 c) {
    // The one ASCII space separator is the space itself.
    if (c < 0x80) return c == 0x20 || c == 0x09 || (c >= 0x0A && c <= 0x0D);
    return c == 0x85 || c == 0x2028 || c == 0x2029 || u_charType(c) == U_SPACE_SEPARATOR;
}

std::string toUTF8(const icu::UnicodeString &text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), clampedLength(text)));
}

// Whether the first character of the text is its first byte, an ASCII one: nothing that extends a character (a
// combining mark, a joiner, a variation selector) is ASCII, and CR before LF maps as CR alone does. Such a text
// (an item type's name, most names and addresses) is mapped without ICU, whose character rules and case data
// each thread would otherwise load.
bool startsWithASCIICharacter(std::string_view text) {
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    return !text.empty() && ascii(text[0]) && (text.size() == 1 || ascii(text[1]));
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string withFirstByte(std::string_view text, char first) {
    std::string out(text);
    out[0] = first;
    return out;
}

template <typename Map>
std::string mapFirstCharacter(std::string_view text, Map map) {
    if (text.empty()) return {};
    std::size_t end = offsetOfCharacter(text, 1);
    icu::UnicodeString first = fromUTF8(text.substr(0, end));
    map(first);
    std::string out = toUTF8(first);
    out.append(text.substr(end));
    return out;
}

}  // namespace

std::size_t length(std::string_view text) {
    Characters characters(text);
    std::size_t count = 0;
    while (characters.next()) ++count;
    return count;
}

std::string trimOffBlank(std::string_view text) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    std::int32_t length = clampedLength(text);
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, next, length, c);
        if (!isWhitespaceOrNewline(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV_OR_FFFD(bytes, start, previous, c);
        if (!isWhitespaceOrNewline(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string withoutWhitespace(std::string_view text) {
    std::string spaceless;
    spaceless.reserve(text.size());
    for (char c : text) {
        if (c != ' ') spaceless.push_back(c);
    }
    return trimOffBlank(spaceless);
}

void forEachCharacter(std::string_view text, const std::function<bool(std::string_view)> &each) {
    Characters characters(text);
    std::size_t start = 0;
    while (auto end = characters.next()) {
        if (!each(text.substr(start, *end - start))) return;
        start = *end;
    }
}

std::size_t utf16Length(std::string_view text) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    std::int32_t length = clampedLength(text);
    std::size_t units = 0;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        units += static_cast<std::size_t>(U16_LENGTH(c));
    }
    return units;
}

std::string trimmingToFitUTF16ByteCount(std::string_view text, std::size_t limit) {
    // A text never has more UTF-16 code units than UTF-8 bytes.
    if (text.size() <= limit || utf16Length(text) <= limit) return std::string(text);
    Characters characters(text);
    std::size_t kept = 0;
    std::size_t units = 0;
    while (auto end = characters.next()) {
        units += utf16Length(text.substr(kept, *end - kept));
        if (units > limit) break;
        kept = *end;
    }
    return std::string(text.substr(0, kept));
}

std::string substring(std::string_view text, long from, long to) {
    if (from < 0) from = 0;
    if (to <= from) return {};
    Characters characters(text);
    std::size_t start = 0;
    std::size_t offset = 0;  // where character `index` starts
    for (long index = 0; index < to; ++index) {
        if (index == from) start = offset;
        auto end = characters.next();
        if (!end) {
            if (index <= from) return {};
            break;
        }
        offset = *end;
    }
    return std::string(text.substr(start, offset - start));
}

std::string substringTo(std::string_view text, long n) {
    return substring(text, 0, n);
}

std::string substringFrom(std::string_view text, long n) {
    return std::string(text.substr(offsetOfCharacter(text, n)));
}

std::string characterAt(std::string_view text, long i) {
    if (i < 0 || i == LONG_MAX) return {};
    return substring(text, i, i + 1);
}

std::string capitalizingFirstLetter(std::string_view text) {
    // An ASCII letter's title case is its upper case.
    if (startsWithASCIICharacter(text)) return withFirstByte(text, asciiUpper(text[0]));
    return mapFirstCharacter(
        text, [](icu::UnicodeString &s) { s.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING); });
}

std::string lowerCasingFirstLetter(std::string_view text) {
    if (startsWithASCIICharacter(text)) return withFirstByte(text, asciiLower(text[0]));
    return mapFirstCharacter(text, [](icu::UnicodeString &s) { s.toLower(icu::Locale::getRoot()); });
}

bool isASCII(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string uppercased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (char &c : out) c = asciiUpper(c);
        return out;
    }
    icu::UnicodeString s = fromUTF8(text);
    s.toUpper(icu::Locale::getRoot());
    return toUTF8(s);
}

std::string lowercased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (char &c : out) c = asciiLower(c);
        return out;
    }
    icu::UnicodeString s = fromUTF8(text);
    s.toLower(icu::Locale::getRoot());
    return toUTF8(s);
}

std::optional<std::string> asOptionalString(const Json *value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const auto &text = value->get_ref<const std::string &>();
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> asOptionalString(const Json &value) {
    return asOptionalString(&value);
}

std::optional<std::string> asOptionalString(const Json &object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    return it == object.end() ? std::nullopt : asOptionalString(&*it);
}

std::optional<std::string> useNonEmpty(const std::optional<std::string> &first,
                                       const std::optional<std::string> &second) {
    if (first && !first->empty()) return first;
    return second;
}

}  // namespace hearthcore::strings
