#include "LocalWebService/Transport.h"

#include <sodium.h>

#include <algorithm>

#include "LocalWebService/Text.h"

namespace localservice {

namespace {

constexpr size_t kNonceSize = crypto_secretbox_NONCEBYTES;

// The counter of a nonce: decimal digits without a leading zero, then only zero bytes.
std::optional<int64_t> nonce_counter(std::string_view nonce) {
    if (nonce.size() != kNonceSize) return std::nullopt;
    size_t digits = 0;
    while (digits < nonce.size() && nonce[digits] >= '0' && nonce[digits] <= '9') ++digits;
    if (digits == 0 || digits > 18 || (digits > 1 && nonce[0] == '0')) return std::nullopt;
    for (size_t i = digits; i < nonce.size(); ++i)
        if (nonce[i] != '\0') return std::nullopt;
    return std::stoll(std::string(nonce.substr(0, digits)));
}

// The plain text of a part: {"label":…,"direction":…,"message":…}.
std::string part_text(std::string_view label, std::string_view direction, std::string_view message) {
    // Texts that are not UTF-8 go through the library, which replaces what does not read.
    const bool ascii = std::all_of(message.begin(), message.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii)
        return Json{{"label", label}, {"direction", direction}, {"message", message}}.dump(
            -1, ' ', false, Json::error_handler_t::replace);
    std::string plain;
    plain.reserve(message.size() + label.size() + direction.size() + 48);
    plain += "{\"direction\":";
    append_json_string(plain, direction);
    plain += ",\"label\":";
    append_json_string(plain, label);
    plain += ",\"message\":";
    append_json_string(plain, message);
    plain.push_back('}');
    return plain;
}

}  // namespace

std::string seal_part(const TransportKey &key, int64_t counter, std::string_view label, std::string_view direction,
                      std::string_view message) {
    std::string nonce(kNonceSize, '\0');
    std::string digits = std::to_string(counter);
    nonce.replace(0, digits.size(), digits);
    std::string plain = part_text(label, direction, message);
    std::string box(plain.size() + crypto_secretbox_MACBYTES, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char *>(box.data()),
                          reinterpret_cast<const unsigned char *>(plain.data()), plain.size(),
                          reinterpret_cast<const unsigned char *>(nonce.data()), key.data());
    sodium_memzero(plain.data(), plain.size());
    // Base64 needs no escapes; the long box is encoded where it goes.
    std::string sealed;
    sealed.reserve(base64_encoded_size(box.size()) + base64_encoded_size(nonce.size()) + 32);
    sealed += "{\"ciphertext\":\"";
    base64_append(sealed, box);
    sealed += "\",\"nonce\":\"";
    base64_append(sealed, nonce);
    sealed += "\"}";
    return sealed;
}

std::optional<OpenedPart> open_part(const TransportKey &key, std::string_view ciphertext_b64,
                                    std::string_view nonce_b64, std::string_view label, std::string_view direction) {
    auto nonce = base64_decode(nonce_b64);
    auto box = base64_decode(ciphertext_b64);
    if (!nonce || !box || box->size() < crypto_secretbox_MACBYTES) return std::nullopt;
    auto counter = nonce_counter(*nonce);
    if (!counter) return std::nullopt;
    std::string plain(box->size() - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   reinterpret_cast<const unsigned char *>(box->data()), box->size(),
                                   reinterpret_cast<const unsigned char *>(nonce->data()), key.data()) != 0)
        return std::nullopt;
    auto parsed = parse_json(plain, 4);
    sodium_memzero(plain.data(), plain.size());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto text = [&](const char *name) -> const std::string * {
        auto it = parsed->find(name);
        return it != parsed->end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
    };
    const std::string *l = text("label"), *d = text("direction"), *m = text("message");
    if (!l || !d || !m || *l != label || *d != direction) return std::nullopt;
    return OpenedPart{*counter, *m};
}

std::optional<OpenedPart> open_part(const TransportKey &key, std::string_view sealed_json, std::string_view label,
                                    std::string_view direction) {
    auto sealed = parse_json(sealed_json, 2);
    if (!sealed || !sealed->is_object()) return std::nullopt;
    auto c = sealed->find("ciphertext"), n = sealed->find("nonce");
    if (c == sealed->end() || n == sealed->end() || !c->is_string() || !n->is_string()) return std::nullopt;
    return open_part(key, c->get<std::string>(), n->get<std::string>(), label, direction);
}

}  // namespace localservice
