#include "Hearthcore/Core/WebService/EnvelopeReplySerializer.h"

#include <array>
#include <cstring>
#include <string>

namespace hearthcore {

namespace {

constexpr std::array<bool, 256> plainCharacters() {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x7F; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return table;
}
constexpr std::array<bool, 256> kPlain = plainCharacters();

bool isBlank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Cursor {
    const std::uint8_t *at;
    const std::uint8_t *end;

    void skipBlanks() {
        while (at < end && isBlank(*at)) ++at;
    }
    bool take(char c) {
        skipBlanks();
        if (at == end || *at != static_cast<std::uint8_t>(c)) return false;
        ++at;
        return true;
    }
    // A quoted text of plain characters, its opening quote already taken.
    std::optional<std::string> plainText() {
        const void *quote = std::memchr(at, '"', static_cast<std::size_t>(end - at));
        if (quote == nullptr) return std::nullopt;
        const auto *close = static_cast<const std::uint8_t *>(quote);
        for (const std::uint8_t *p = at; p < close; ++p)
            if (!kPlain[*p]) return std::nullopt;
        std::string text(reinterpret_cast<const char *>(at), static_cast<std::size_t>(close - at));
        at = close + 1;
        return text;
    }
};

}  // namespace

std::optional<nlohmann::json> readFlatTextObject(const std::uint8_t *bytes, std::size_t size) {
    if (bytes == nullptr) return std::nullopt;
    Cursor in{bytes, bytes + size};
    if (!in.take('{')) return std::nullopt;
    nlohmann::json object = nlohmann::json::object();
    do {
        if (!in.take('"')) return std::nullopt;
        std::optional<std::string> name = in.plainText();
        if (!name || object.contains(*name) || !in.take(':') || !in.take('"')) return std::nullopt;
        std::optional<std::string> value = in.plainText();
        if (!value) return std::nullopt;
        object.emplace(std::move(*name), std::move(*value));
    } while (in.take(','));
    if (!in.take('}')) return std::nullopt;
    in.skipBlanks();
    if (in.at != in.end) return std::nullopt;
    return object;
}

std::optional<mwhttp::ResponseObject> EnvelopeReplySerializer::serializedResponseFromURLResponse(
    const std::optional<mwhttp::HTTPURLResponse> &response, const mwhttp::Data &data,
    std::optional<mwhttp::Error> &error) const {
    if (std::optional<nlohmann::json> flat = readFlatTextObject(data.data(), data.size()))
        return mwhttp::ResponseObject(std::move(*flat));
    return MWJSONResponseSerializer::serializedResponseFromURLResponse(response, data, error);
}

}  // namespace hearthcore
