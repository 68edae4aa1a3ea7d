#include "Hearthcore/Core/Foundation/JsonHelpers.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Utf8.h"
#include "plain_json_run.h"

namespace hearthcore {
namespace {

// Why a value cannot be written, or nothing when it can. Checked before writing, because the writer would
// otherwise put null in place of a number that is not finite and write binary data as an object, both of
// which a reader would take for real values.
template <class J>
std::optional<std::string_view> unwritableReason(const J &value) {
    switch (value.type()) {
        case J::value_t::object:
        case J::value_t::array:
            for (const auto &element : value) {
                if (auto reason = unwritableReason(element)) return reason;
            }
            return std::nullopt;
        case J::value_t::number_float:
            if (!std::isfinite(value.template get<double>())) return "the value holds a number that is not finite";
            return std::nullopt;
        case J::value_t::binary:
            if (isRawJsonNumber(value)) return std::nullopt;
            return "the value holds binary data";
        case J::value_t::discarded:
            return "the value is not a JSON value";
        default:
            return std::nullopt;
    }
}

template <class Out>
void appendBytes(Out &out, std::string_view bytes) {
    out.append(bytes.data(), bytes.size());
}

// A text as the JSON library writes it (compact, UTF-8 kept as it is), with the runs that need no escape copied
// whole; false when the text is not UTF-8.
template <class Out>
bool appendText(Out &out, std::string_view text) {
    if (!utf8::isValid(text)) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        i += keyloom::plain_json_run(text.data() + i, text.size() - i);
        if (i >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        appendBytes(out, text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"':
                appendBytes(out, "\\\"");
                break;
            case '\\':
                appendBytes(out, "\\\\");
                break;
            case '\b':
                appendBytes(out, "\\b");
                break;
            case '\t':
                appendBytes(out, "\\t");
                break;
            case '\n':
                appendBytes(out, "\\n");
                break;
            case '\f':
                appendBytes(out, "\\f");
                break;
            case '\r':
                appendBytes(out, "\\r");
                break;
            default:
                appendBytes(out, "\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
        }
    }
    appendBytes(out, text.substr(std::min(run, text.size())));
    out.push_back('"');
    return true;
}

// The library's compact text of a writable value, written without its per-character escaping of long texts, and
// with kept numbers written as the text they were read from.
template <class J, class Out>
bool appendValue(Out &out, const J &value) {
    switch (value.type()) {
        case J::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto &[key, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                if (!appendText(out, key)) return false;
                out.push_back(':');
                if (!appendValue(out, member)) return false;
            }
            out.push_back('}');
            return true;
        }
        case J::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const J &element : value) {
                if (!first) out.push_back(',');
                first = false;
                if (!appendValue(out, element)) return false;
            }
            out.push_back(']');
            return true;
        }
        case J::value_t::string:
            return appendText(out, value.template get_ref<const std::string &>());
        case J::value_t::binary: {
            const auto raw = rawJsonNumberText(value);
            if (raw) appendBytes(out, *raw);
            return raw.has_value();
        }
        default:
            appendBytes(out, value.dump());
            return true;
    }
}

// Writes compact text. The error's description never carries the value's content: it may hold secrets.
// Appends it to `out`; false, with what was appended left in `out`, when it cannot be written.
template <class Out, class J>
bool writeInto(const J &value, Out &out, std::string &error) {
    if (auto reason = unwritableReason(value)) {
        error = *reason;
        return false;
    }
    try {
        if (appendValue(out, value)) return true;
        error = "the value holds text that is not UTF-8";
    } catch (const typename J::exception &e) {
        error = "error " + std::to_string(e.id);
    } catch (const std::exception &) {
        error = "out of memory";
    }
    return false;
}

template <class Out, class J>
std::optional<Out> write(const J &value, std::string &error) {
    Out out;
    if (writeInto(value, out, error)) return out;
    return std::nullopt;
}

std::optional<std::string> writeDictionary(const Json &dictionary) {
    std::string error;
    if (!dictionary.is_object()) {
        error = "the value is not a dictionary";
    } else if (auto text = write<std::string>(dictionary, error)) {
        return text;
    }
    QL_LOG_ERROR("Unable to write JSON: {}", error);
    return std::nullopt;
}

// Calls `visit(i)` with the offset of every byte of the JSON text outside its texts (a text's quotes are inside
// it). `visit` returns the offset to go on from, or nothing to stop the walk, which then returns that offset.
template <typename Visit>
std::optional<std::size_t> walkOutsideTexts(std::string_view text, Visit visit) {
    bool inText = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inText) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inText = false;
            }
        } else if (c == '"') {
            inText = true;
        } else if (std::optional<std::size_t> next = visit(i)) {
            i = *next;
        } else {
            return i;
        }
    }
    return std::nullopt;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// True when the token is a number as JSON writes it.
bool isJsonNumber(std::string_view token) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < token.size() && isDigit(token[i])) ++i;
        return i > from;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < token.size() && token[i] == '.' && (++i, !digits())) return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == token.size();
}

// A decimal number's value as its significant digits (no leading or trailing zeros) and the power of ten of the
// digit after the last one: 0.0120 and 12e-3 are {"12", -3}. Zero is {"", 0}, whatever its sign.
struct DecimalValue {
    bool negative = false;
    std::string digits;
    long long exponent = 0;
    bool operator==(const DecimalValue &) const = default;
};

// `token` is a JSON number (or the shortest form of a double, which is one but for its exponent's "+").
DecimalValue decimalValue(std::string_view token) {
    DecimalValue out;
    std::size_t i = 0;
    if (i < token.size() && token[i] == '-') {
        out.negative = true;
        ++i;
    }
    long long pointShift = 0;  // digits after the decimal point
    bool afterPoint = false;
    for (; i < token.size() && (isDigit(token[i]) || token[i] == '.'); ++i) {
        if (token[i] == '.') {
            afterPoint = true;
            continue;
        }
        if (afterPoint) ++pointShift;
        if (out.digits.empty() && token[i] == '0') continue;
        out.digits.push_back(token[i]);
    }
    // Leading zeros after the point were skipped above, but they still count as places.
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) negativeExponent = token[i++] == '-';
        // A double's exponent lies within a few hundred; anything far beyond is already out of its range.
        for (; i < token.size() && isDigit(token[i]); ++i)
            exponent = std::min(exponent * 10 + (token[i] - '0'), 1'000'000LL);
        if (negativeExponent) exponent = -exponent;
    }
    std::size_t trailing = 0;
    while (trailing < out.digits.size() && out.digits[out.digits.size() - 1 - trailing] == '0') ++trailing;
    out.digits.resize(out.digits.size() - trailing);
    if (out.digits.empty()) return DecimalValue{};
    out.exponent = exponent - pointShift + static_cast<long long>(trailing);
    return out;
}

// True when a 64-bit integer or a double holds the number exactly as far as JSON goes: a double may stand for a
// text that a writer of doubles gives, but not for a number of its own that it would change. No writer gives more
// than 17 significant digits, and one that writes a double beyond 2^53 in plain digits (where every double is an
// integer) writes the integer it is; so a longer text (pi to 25 places), or plain digits of another integer
// (9007199254740993.0, which the double rounds to ...992), is kept; so is one the double makes infinite or zero.
bool numberFits(std::string_view token) {
    const std::size_t exponent = token.find_first_of("eE");
    const bool integral = exponent == std::string_view::npos && token.find('.') == std::string_view::npos;
    const char *first = token.data();
    const char *last = token.data() + token.size();
    if (integral) {
        // Up to 18 characters: at most 18 digits, which no 64-bit integer overflows.
        if (token.size() <= 18) return true;
        std::int64_t signedValue = 0;
        if (std::from_chars(first, last, signedValue).ec != std::errc::result_out_of_range) return true;
        std::uint64_t unsignedValue = 0;
        return token.front() != '-' && std::from_chars(first, last, unsignedValue).ec != std::errc::result_out_of_range;
    }
    // Up to 15 characters without an exponent: at most 15 digits, which every double gives back unchanged.
    if (exponent == std::string_view::npos && token.size() <= 15) return true;
    const std::string copy(token);
    const double value = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    const DecimalValue wanted = decimalValue(token);
    if (value == 0) return wanted.digits.empty();
    if (wanted.digits.size() > 17) return false;
    if (exponent == std::string_view::npos && wanted.exponent >= 0 && std::fabs(value) >= 9007199254740992.0) {
        char exact[400];
        const auto written = std::to_chars(exact, exact + sizeof exact, value, std::chars_format::fixed);
        return written.ec == std::errc() &&
               decimalValue(std::string_view(exact, static_cast<std::size_t>(written.ptr - exact))) == wanted;
    }
    return true;
}

// A number of the text that is kept as its text: the how-manieth number it is, and where it stands.
struct KeptNumber {
    std::size_t index;
    std::size_t offset;
    std::size_t length;
};

struct NumberScan {
    std::vector<KeptNumber> kept;
    std::optional<std::size_t> tooLongAt;
};

// The numbers of the text that no 64-bit integer or double holds, in the order the reader meets them. A token that
// is no valid number is left for the reader to refuse.
NumberScan scanNumbers(std::string_view text) {
    NumberScan scan;
    std::size_t index = 0;
    scan.tooLongAt = walkOutsideTexts(text, [&](std::size_t i) -> std::optional<std::size_t> {
        const char c = text[i];
        if (c != '-' && !isDigit(c)) return i;
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != '\0' && std::strchr("0123456789+-.eE", text[end]) != nullptr) ++end;
        const std::string_view number = text.substr(i, end - i);
        if (!numberFits(number) && isJsonNumber(number)) {
            if (number.size() > kMaxRawJsonNumber) return std::nullopt;
            scan.kept.push_back({index, i, number.size()});
        }
        ++index;
        return end - 1;
    });
    return scan;
}

// The text as the JSON library reads it when it holds kept numbers: each of them reads as "0", which the reader
// takes without rounding or refusing, and whose place the reading below fills with the kept text.
class MaskedText {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char *;
        using reference = const char &;

        Iterator(const char *base, const char *at, const KeptNumber *next, const KeptNumber *end)
            : base_(base), at_(at), next_(next), end_(end) {}
        reference operator*() const { return atKept() ? kZero : *at_; }
        Iterator &operator++() {
            if (atKept()) {
                at_ = base_ + next_->offset + next_->length;
                ++next_;
            } else {
                ++at_;
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator &other) const { return at_ == other.at_; }

    private:
        static constexpr char kZero = '0';
        bool atKept() const { return next_ != end_ && at_ == base_ + next_->offset; }
        const char *base_;
        const char *at_;
        const KeptNumber *next_;
        const KeptNumber *end_;
    };

    MaskedText(std::string_view text, const std::vector<KeptNumber> &kept) : text_(text), kept_(kept) {}
    Iterator begin() const { return Iterator(text_.data(), text_.data(), kept_.data(), kept_.data() + kept_.size()); }
    Iterator end() const {
        const KeptNumber *last = kept_.data() + kept_.size();
        return Iterator(text_.data(), text_.data() + text_.size(), last, last);
    }

private:
    std::string_view text_;
    const std::vector<KeptNumber> &kept_;
};

// Builds the value as the library's reader does, with the kept numbers put in their places.
template <class J>
class NumberKeepingReader : public nlohmann::detail::json_sax_dom_parser<J> {
    using Base = nlohmann::detail::json_sax_dom_parser<J>;

public:
    NumberKeepingReader(J &value, std::string_view text, const std::vector<KeptNumber> &kept)
        : Base(value, /*allow_exceptions=*/false), text_(text), next_(kept.begin()), end_(kept.end()) {}

    bool number_integer(typename J::number_integer_t value) {
        return keepsNext() ? keep() : Base::number_integer(value);
    }
    bool number_unsigned(typename J::number_unsigned_t value) {
        return keepsNext() ? keep() : Base::number_unsigned(value);
    }
    bool number_float(typename J::number_float_t value, const typename J::string_t &token) {
        return keepsNext() ? keep() : Base::number_float(value, token);
    }

private:
    bool keepsNext() { return next_ != end_ && next_->index == numbers_++; }
    bool keep() {
        J number = rawJsonNumber<J>(text_.substr(next_->offset, next_->length));
        ++next_;
        return Base::binary(number.get_binary());
    }

    std::string_view text_;
    std::vector<KeptNumber>::const_iterator next_, end_;
    std::size_t numbers_ = 0;
};

// The input as the reader of a secret text takes it: a throwaway text, the input, and another throwaway text, the
// three in one array. The library's reader keeps a plain copy of the characters it read since the start of a
// token, for its error messages, in a buffer that grows by doubling, lets its shorter copies go and is freed
// unwiped at the end; each token writes over the start of the one before. A throwaway text longer than any
// stretch of the input the reader copies at once (longestCopiedRun) grows the buffer to its full size before any
// secret is read, and the last one writes over every place a secret's characters took, so that nothing of the
// input is left in a freed copy.
template <class Inner>
class PrimedText {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char *;
        using reference = const char &;

        Iterator(std::size_t throwaway, Inner at, Inner end, int part)
            : throwaway_(throwaway), at_(at), end_(end), part_(part) {}
        // Around the input: [ "x…x" , input , "x…x" ]
        reference operator*() const {
            static constexpr char kOpen = '[', kQuote = '"', kFill = 'x', kComma = ',', kClose = ']';
            switch (part_) {
                case kLead:
                    if (step_ == 0) return kOpen;
                    if (step_ == 1 || step_ == throwaway_ + 2) return kQuote;
                    return step_ < throwaway_ + 2 ? kFill : kComma;
                case kInput:
                    return *at_;
                case kTrail:
                    if (step_ == 0) return kComma;
                    if (step_ == 1 || step_ == throwaway_ + 2) return kQuote;
                    return step_ < throwaway_ + 2 ? kFill : kClose;
                default:
                    return kClose;
            }
        }
        Iterator &operator++() {
            if (part_ == kLead || part_ == kTrail) {
                if (++step_ == throwaway_ + 4) {
                    step_ = 0;
                    part_ = part_ == kTrail ? kDone : (at_ == end_ ? kTrail : kInput);
                }
            } else if (part_ == kInput) {
                if (++at_ == end_) part_ = kTrail;
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator &other) const {
            return part_ == other.part_ && step_ == other.step_ && (part_ != kInput || at_ == other.at_);
        }

        static constexpr int kLead = 0, kInput = 1, kTrail = 2, kDone = 3;

    private:
        std::size_t throwaway_;
        std::size_t step_ = 0;  // within the lead or the trail
        Inner at_, end_;
        int part_;
    };

    PrimedText(Inner begin, Inner end, std::size_t run) : begin_(begin), end_(end), length_(run + 4) {}
    Iterator begin() const { return Iterator(length_, begin_, end_, Iterator::kLead); }
    Iterator end() const { return Iterator(length_, end_, end_, Iterator::kDone); }

private:
    Inner begin_, end_;
    std::size_t length_;
};

// The most characters of `text` the library's reader copies at once: it starts its copy afresh at each text and
// each number, so the longest stretch from one text's opening quote to the next (or from the start to the first,
// or from the last to the end) bounds it.
std::size_t longestCopiedRun(std::string_view text) {
    std::size_t longest = 0, from = 0;
    bool inText = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inText) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inText = false;
            }
        } else if (c == '"') {
            inText = true;
            longest = std::max(longest, i - from);
            from = i;
        }
    }
    return std::max(longest, text.size() - from);
}

template <class J, class Reader, class Iterator>
bool parseWith(Reader &reader, Iterator begin, Iterator end) {
    // The JSON reader alone: the library's own entry instantiates its binary formats too, which do not take
    // texts of another allocator.
    auto input = nlohmann::detail::input_adapter(begin, end);
    nlohmann::detail::parser<J, decltype(input)> parser(std::move(input), nullptr, /*allow_exceptions=*/false);
    return parser.sax_parse(&reader, /*strict=*/true) && !reader.is_errored();
}

// Reads JSON text of any nesting, keeping the numbers no 64-bit integer or double holds. `error` says why only
// when a number is too long to keep (text that is no JSON leaves it empty); it never carries the text's content.
// A `secret` text is read primed (see PrimedText).
template <class J>
std::optional<J> readKeepingNumbers(std::string_view text, std::string &error, bool secret = false) {
    const NumberScan scan = scanNumbers(text);
    if (scan.tooLongAt) {
        error = "the number at offset " + std::to_string(*scan.tooLongAt) + " is longer than " +
                std::to_string(kMaxRawJsonNumber) + " characters";
        return std::nullopt;
    }
    try {
        J value;
        if (!secret && scan.kept.empty()) {
            value = J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
            if (!value.is_discarded()) return value;
            return std::nullopt;
        }
        NumberKeepingReader<J> reader(value, text, scan.kept);
        const MaskedText masked(text, scan.kept);
        if (!secret) {
            if (parseWith<J>(reader, masked.begin(), masked.end())) return value;
            return std::nullopt;
        }
        const PrimedText<MaskedText::Iterator> primed(masked.begin(), masked.end(), longestCopiedRun(text));
        const bool parsed = parseWith<J>(reader, primed.begin(), primed.end());
        // The input must be one value: text such as "1,2" would otherwise read as more members of the array.
        if (!parsed || !value.is_array() || value.size() != 3) return std::nullopt;
        J read = std::move(value[1]);
        return read;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// The JSON helpers' reading: nesting first, then the value; only a number too long to keep is logged.
template <class J>
std::optional<J> readLimited(std::string_view text, bool secret = false) {
    if (!jsonNestsWithin(text)) return std::nullopt;
    std::string error;
    std::optional<J> value = readKeepingNumbers<J>(text, error, secret);
    if (!value && !error.empty()) QL_LOG_ERROR("Refusing JSON: {}", error);
    return value;
}

template <typename Input>
std::optional<Json> parse(const Input &input) {
    return readLimited<Json>(std::string_view(reinterpret_cast<const char *>(input.data()), input.size()));
}

}  // namespace

std::optional<nlohmann::json> readJsonKeepingNumbers(std::string_view text, std::string &error) {
    return readKeepingNumbers<nlohmann::json>(text, error);
}

std::optional<Json> JsonHelpers::jsonObjFrom(std::string_view text) {
    auto value = parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

std::optional<Json> JsonHelpers::jsonObjFrom(std::span<const std::uint8_t> bytes) {
    return parse(bytes);
}

std::optional<Json> JsonHelpers::jsonValueFrom(std::string_view text) {
    return parse(text);
}

bool jsonNestsWithin(std::string_view text, int limit) {
    int depth = 0;
    return !walkOutsideTexts(text, [&](std::size_t i) -> std::optional<std::size_t> {
        const char c = text[i];
        if (c == '[' || c == '{') {
            if (++depth > limit) return std::nullopt;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        return i;
    });
}

std::optional<std::string> JsonHelpers::stringFromJson(const Json &dictionary) {
    return writeDictionary(dictionary);
}

std::optional<std::vector<std::uint8_t>> JsonHelpers::dataFromJson(const Json &dictionary) {
    auto text = writeDictionary(dictionary);
    if (!text) return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

bool JsonHelpers::appendJsonString(std::string &out, const std::string &text) {
    return appendText(out, text);
}

std::optional<std::string> JsonHelpers::stringFromJsonObj(const Json &value) {
    if (!value.is_object() && !value.is_array()) return std::nullopt;
    std::string error;
    return write<std::string>(value, error);
}

Json JsonHelpers::plainJson(const SecretJson &value) {
    switch (value.type()) {
        case SecretJson::value_t::object: {
            // One allocation for the members: a growing object copies them (their keys are constant), and the
            // copies it lets go would hold the texts.
            Json out = Json::object();
            auto &object = out.get_ref<Json::object_t &>();
            object.reserve(value.size());
            for (const auto &[key, member] : value.items())
                object.emplace_back(std::string(key.data(), key.size()), plainJson(member));
            return out;
        }
        case SecretJson::value_t::array: {
            Json out = Json::array();
            for (const auto &element : value) out.push_back(plainJson(element));
            return out;
        }
        case SecretJson::value_t::string: {
            const auto &text = value.get_ref<const SecretString &>();
            return Json(std::string(text.data(), text.size()));
        }
        case SecretJson::value_t::boolean:
            return Json(value.get<bool>());
        case SecretJson::value_t::number_integer:
            return Json(value.get<std::int64_t>());
        case SecretJson::value_t::number_unsigned:
            return Json(value.get<std::uint64_t>());
        case SecretJson::value_t::number_float:
            return Json(value.get<double>());
        case SecretJson::value_t::binary:
            if (auto raw = rawJsonNumberText(value)) return rawJsonNumber<Json>(*raw);
            return Json();
        default:
            return Json();
    }
}

namespace {

std::optional<Json> secretObject(std::string_view secret) {
    std::optional<Json> out;
    try {
        std::optional<SecretJson> value = readLimited<SecretJson>(secret, true);
        if (value && value->is_object()) out = JsonHelpers::plainJson(*value);
    } catch (const std::exception &) {
        out.reset();
    }
    return out;
}

}  // namespace

std::optional<Json> JsonHelpers::jsonObjFromWiping(std::string &&text) {
    std::string secret = std::move(text);
    std::optional<Json> out = secretObject(secret);
    wipe(secret);
    return out;
}

std::optional<Json> JsonHelpers::jsonObjFromSecret(const SecretString &text) {
    return secretObject(std::string_view(text.data(), text.size()));
}

std::optional<SecretJson> JsonHelpers::secretJsonValueFrom(std::string_view text) {
    try {
        return readLimited<SecretJson>(text, true);
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

std::optional<SecretJson> JsonHelpers::secretJsonObjFromSecret(const SecretString &text) {
    try {
        std::optional<SecretJson> value = readLimited<SecretJson>(std::string_view(text.data(), text.size()), true);
        if (value && value->is_object()) return value;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

void JsonHelpers::wipeTexts(Json &value) noexcept {
    if (value.is_string()) {
        wipe(value.get_ref<std::string &>());
    } else if (value.is_structured()) {
        for (Json &member : value) wipeTexts(member);
    }
}

Json JsonHelpers::objectWithRoom(std::size_t members) {
    Json object = Json::object();
    object.get_ref<Json::object_t &>().reserve(members);
    return object;
}

std::optional<SecretString> JsonHelpers::secretStringFromJsonObj(const Json &value) {
    if (!value.is_object() && !value.is_array()) return std::nullopt;
    std::string error;
    return write<SecretString>(value, error);
}

bool JsonHelpers::writeSecretJsonObj(const Json &value, SecretString &out) {
    out.clear();
    if (!value.is_object() && !value.is_array()) return false;
    std::string error;
    if (writeInto(value, out, error)) return true;
    wipeBytes(out.data(), out.size());
    out.clear();
    return false;
}

std::string sha1(std::span<const std::uint8_t> data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

}  // namespace hearthcore
