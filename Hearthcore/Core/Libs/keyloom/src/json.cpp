#include "json.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base64.h"
#include "plain_json_run.h"
#include "structs.h"

namespace keyloom {

std::optional<int64_t> JsonValue::as_int64() const {
    if (!is_integer()) return std::nullopt;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(string_.c_str(), &end, 10);
    if (errno == ERANGE || end == string_.c_str() || *end != '\0') return std::nullopt;
    return static_cast<int64_t>(v);
}

std::optional<uint64_t> JsonValue::as_uint64() const {
    if (!is_unsigned_integer()) return std::nullopt;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(string_.c_str(), &end, 10);
    if (errno == ERANGE || end == string_.c_str() || *end != '\0') return std::nullopt;
    return static_cast<uint64_t>(v);
}

double JsonValue::as_double() const {
    return is_number() ? std::strtod(string_.c_str(), nullptr) : 0.0;
}

const JsonValue *JsonValue::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (auto it = object_.rbegin(); it != object_.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

JsonValue JsonValue::make_bool(bool b) {
    JsonValue v;
    v.type_ = Type::Bool;
    v.bool_ = b;
    return v;
}
JsonValue JsonValue::make_string(std::string s) {
    JsonValue v;
    v.type_ = Type::String;
    v.string_ = std::move(s);
    return v;
}
JsonValue JsonValue::make_number(std::string text, bool integer, bool negative) {
    JsonValue v;
    v.type_ = Type::Number;
    v.string_ = std::move(text);
    v.integer_ = integer;
    v.negative_ = negative;
    return v;
}
JsonValue JsonValue::make_array(std::vector<JsonValue> items) {
    JsonValue v;
    v.type_ = Type::Array;
    v.array_ = std::move(items);
    return v;
}
JsonValue JsonValue::make_object(std::vector<std::pair<std::string, JsonValue>> members) {
    JsonValue v;
    v.type_ = Type::Object;
    v.object_ = std::move(members);
    return v;
}

namespace {

constexpr int kMaxDepth = 128;

class Parser {
public:
    explicit Parser(std::string_view t) : t_(t) {}

    Outcome<JsonValue> parse_document() {
        skip_ws();
        JsonValue v;
        if (!value(v, 0)) return fail(error_);
        skip_ws();
        if (pos_ != t_.size()) return error_at("trailing characters");
        return v;
    }

private:
    Failure error_at(const char *what) {
        size_t line = 1, col = 1;
        for (size_t i = 0; i < pos_ && i < t_.size(); ++i) {
            if (t_[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        error_ = std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(col);
        return fail(error_);
    }
    bool set_error(const char *what) {
        error_at(what);
        return false;
    }

    void skip_ws() {
        while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r'))
            ++pos_;
    }
    bool eof() const { return pos_ >= t_.size(); }

    bool value(JsonValue &out, int depth) {
        if (depth > kMaxDepth) return set_error("recursion limit exceeded");
        if (eof()) return set_error("EOF while parsing a value");
        char c = t_[pos_];
        switch (c) {
            case '{':
                return object(out, depth);
            case '[':
                return array(out, depth);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = JsonValue::make_string(std::move(s));
                return true;
            }
            case 't':
                return literal("true", out, JsonValue::make_bool(true));
            case 'f':
                return literal("false", out, JsonValue::make_bool(false));
            case 'n':
                return literal("null", out, JsonValue::null());
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number(out);
                return set_error("expected value");
        }
    }

    bool literal(std::string_view word, JsonValue &out, JsonValue v) {
        if (t_.substr(pos_, word.size()) != word) return set_error("expected value");
        pos_ += word.size();
        out = std::move(v);
        return true;
    }

    bool number(JsonValue &out) {
        size_t start = pos_;
        bool negative = false, integer = true;
        if (t_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        if (eof() || !isdigit(t_[pos_])) return set_error("invalid number");
        if (t_[pos_] == '0') {
            ++pos_;
        } else {
            while (!eof() && isdigit(t_[pos_])) ++pos_;
        }
        if (!eof() && t_[pos_] == '.') {
            integer = false;
            ++pos_;
            if (eof() || !isdigit(t_[pos_])) return set_error("invalid number");
            while (!eof() && isdigit(t_[pos_])) ++pos_;
        }
        if (!eof() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
            integer = false;
            ++pos_;
            if (!eof() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
            if (eof() || !isdigit(t_[pos_])) return set_error("invalid number");
            while (!eof() && isdigit(t_[pos_])) ++pos_;
        }
        std::string text(t_.substr(start, pos_ - start));
        // "-0" is an integer zero, not a negative one.
        if (integer && text == "-0") negative = false;
        out = JsonValue::make_number(std::move(text), integer, negative);
        return true;
    }
    static bool isdigit(char c) { return c >= '0' && c <= '9'; }

    bool hex4(uint32_t &cp) {
        if (pos_ + 4 > t_.size()) {
            pos_ = t_.size();
            return set_error("EOF while parsing a string");
        }
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            char c = t_[pos_++];
            cp <<= 4;
            if (c >= '0' && c <= '9')
                cp |= c - '0';
            else if (c >= 'a' && c <= 'f')
                cp |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                cp |= c - 'A' + 10;
            else
                return set_error("invalid escape");
        }
        return true;
    }

    static void append_utf8(std::string &s, uint32_t cp) {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // True when one of the 16 bytes at p is a quote, a backslash or a control character (compiled to vector
    // compares where the target has them).
    static bool has_string_stop(const char *p) {
        typedef unsigned char Block __attribute__((vector_size(16)));
        Block x;
        std::memcpy(&x, p, sizeof x);
        Block stop = (x == '"') | (x == '\\') | (x < 0x20);
        uint64_t halves[2];
        std::memcpy(halves, &stop, sizeof halves);
        return (halves[0] | halves[1]) != 0;
    }

    bool string(std::string &s) {
        ++pos_;  // opening quote
        while (true) {
            if (eof()) return set_error("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(t_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return set_error("control character while parsing a string");
            if (c != '\\') {
                // Copy the whole run up to the next quote, escape or control character at once.
                size_t run = pos_ + 1;
                while (run + 16 <= t_.size() && !has_string_stop(t_.data() + run)) run += 16;
                while (run < t_.size()) {
                    auto r = static_cast<unsigned char>(t_[run]);
                    if (r == '"' || r == '\\' || r < 0x20) break;
                    ++run;
                }
                s.append(t_.data() + pos_, run - pos_);
                pos_ = run;
                continue;
            }
            ++pos_;
            if (eof()) return set_error("EOF while parsing a string");
            char e = t_[pos_++];
            switch (e) {
                case '"':
                    s.push_back('"');
                    break;
                case '\\':
                    s.push_back('\\');
                    break;
                case '/':
                    s.push_back('/');
                    break;
                case 'b':
                    s.push_back('\b');
                    break;
                case 'f':
                    s.push_back('\f');
                    break;
                case 'n':
                    s.push_back('\n');
                    break;
                case 'r':
                    s.push_back('\r');
                    break;
                case 't':
                    s.push_back('\t');
                    break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (t_.substr(pos_, 2) != "\\u") return set_error("lone leading surrogate in hex escape");
                        pos_ += 2;
                        uint32_t lo;
                        if (!hex4(lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) return set_error("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return set_error("lone trailing surrogate in hex escape");
                    }
                    append_utf8(s, cp);
                    break;
                }
                default:
                    --pos_;
                    return set_error("invalid escape");
            }
        }
    }

    bool array(JsonValue &out, int depth) {
        ++pos_;
        std::vector<JsonValue> items;
        skip_ws();
        if (!eof() && t_[pos_] == ']') {
            ++pos_;
            out = JsonValue::make_array(std::move(items));
            return true;
        }
        while (true) {
            skip_ws();
            JsonValue v;
            if (!value(v, depth + 1)) return false;
            items.push_back(std::move(v));
            skip_ws();
            if (eof()) return set_error("EOF while parsing a list");
            if (t_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (t_[pos_] == ']') {
                ++pos_;
                out = JsonValue::make_array(std::move(items));
                return true;
            }
            return set_error("expected `,` or `]`");
        }
    }

    bool object(JsonValue &out, int depth) {
        ++pos_;
        std::vector<std::pair<std::string, JsonValue>> members;
        skip_ws();
        if (!eof() && t_[pos_] == '}') {
            ++pos_;
            out = JsonValue::make_object(std::move(members));
            return true;
        }
        while (true) {
            skip_ws();
            if (eof()) return set_error("EOF while parsing an object");
            if (t_[pos_] != '"') return set_error("key must be a string");
            std::string k;
            if (!string(k)) return false;
            skip_ws();
            if (eof()) return set_error("EOF while parsing an object");
            if (t_[pos_] != ':') return set_error("expected `:`");
            ++pos_;
            skip_ws();
            JsonValue v;
            if (!value(v, depth + 1)) return false;
            members.emplace_back(std::move(k), std::move(v));
            skip_ws();
            if (eof()) return set_error("EOF while parsing an object");
            if (t_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (t_[pos_] == '}') {
                ++pos_;
                out = JsonValue::make_object(std::move(members));
                return true;
            }
            return set_error("expected `,` or `}`");
        }
    }

    std::string_view t_;
    size_t pos_ = 0;
    std::string error_;
};

}  // namespace

Outcome<JsonValue> json_parse(std::string_view text) {
    // Bytes above 0x7F can only stand inside strings, and there they must be well-formed UTF-8.
    if (auto e = utf8_error(text)) return fail("invalid UTF-8 in JSON text: " + *e);
    return Parser(text).parse_document();
}

template <class Text>
void json_escape_into(Text &out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    // Runs of characters that need no escape go in whole.
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        i += plain_json_run(s.data() + i, s.size() - i);
        if (i >= s.size()) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}
template void json_escape_into<std::string>(std::string &, std::string_view);
template void json_escape_into<SecretString>(SecretString &, std::string_view);

void JsonWriter::key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    json_escape_into(out_, k);
    out_.push_back(':');
}

JsonWriter &JsonWriter::field_string(std::string_view k, std::string_view value) {
    key(k);
    json_escape_into(out_, value);
    return *this;
}

JsonWriter &JsonWriter::field_base64(std::string_view k, const uint8_t *data, size_t len) {
    key(k);
    // Room for the quotes and the closing brace too, so a long value is not copied again.
    const size_t start = out_.size() + 1;
    out_.reserve(start + base64_encoded_length(len) + 2);
    out_.push_back('"');
    out_.resize(start + base64_encoded_length(len));
    base64_encode_to(out_.data() + start, data, len);
    out_.push_back('"');
    return *this;
}

JsonWriter &JsonWriter::field_int(std::string_view k, int64_t value) {
    key(k);
    out_ += std::to_string(value);
    return *this;
}

JsonWriter &JsonWriter::field_bool(std::string_view k, bool value) {
    key(k);
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter &JsonWriter::field_null(std::string_view k) {
    key(k);
    out_ += "null";
    return *this;
}

JsonWriter &JsonWriter::field_raw(std::string_view k, std::string_view json) {
    key(k);
    out_ += json;
    return *this;
}

std::string JsonWriter::finish() {
    out_.push_back('}');
    std::string r(out_.data(), out_.size());
    out_.clear();
    return r;
}

SecretString JsonWriter::finish_secret() {
    out_.push_back('}');
    SecretString r = std::move(out_);
    out_.clear();
    return r;
}

}  // namespace keyloom
