#include "transport.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "base64.h"
#include "structs.h"

namespace keyloom {

namespace {

// Code points above ASCII in the Unicode number categories (Nd, Nl, No), Unicode 14.
struct CodeRange {
    uint32_t first, last;
};
constexpr CodeRange kNumeric[] = {
    {0xB2, 0xB3},       {0xB9, 0xB9},       {0xBC, 0xBE},       {0x660, 0x669},     {0x6F0, 0x6F9},
    {0x7C0, 0x7C9},     {0x966, 0x96F},     {0x9E6, 0x9EF},     {0x9F4, 0x9F9},     {0xA66, 0xA6F},
    {0xAE6, 0xAEF},     {0xB66, 0xB6F},     {0xB72, 0xB77},     {0xBE6, 0xBF2},     {0xC66, 0xC6F},
    {0xC78, 0xC7E},     {0xCE6, 0xCEF},     {0xD58, 0xD5E},     {0xD66, 0xD78},     {0xDE6, 0xDEF},
    {0xE50, 0xE59},     {0xED0, 0xED9},     {0xF20, 0xF33},     {0x1040, 0x1049},   {0x1090, 0x1099},
    {0x1369, 0x137C},   {0x16EE, 0x16F0},   {0x17E0, 0x17E9},   {0x17F0, 0x17F9},   {0x1810, 0x1819},
    {0x1946, 0x194F},   {0x19D0, 0x19DA},   {0x1A80, 0x1A89},   {0x1A90, 0x1A99},   {0x1B50, 0x1B59},
    {0x1BB0, 0x1BB9},   {0x1C40, 0x1C49},   {0x1C50, 0x1C59},   {0x2070, 0x2070},   {0x2074, 0x2079},
    {0x2080, 0x2089},   {0x2150, 0x2182},   {0x2185, 0x2189},   {0x2460, 0x249B},   {0x24EA, 0x24FF},
    {0x2776, 0x2793},   {0x2CFD, 0x2CFD},   {0x3007, 0x3007},   {0x3021, 0x3029},   {0x3038, 0x303A},
    {0x3192, 0x3195},   {0x3220, 0x3229},   {0x3248, 0x324F},   {0x3251, 0x325F},   {0x3280, 0x3289},
    {0x32B1, 0x32BF},   {0xA620, 0xA629},   {0xA6E6, 0xA6EF},   {0xA830, 0xA835},   {0xA8D0, 0xA8D9},
    {0xA900, 0xA909},   {0xA9D0, 0xA9D9},   {0xA9F0, 0xA9F9},   {0xAA50, 0xAA59},   {0xABF0, 0xABF9},
    {0xFF10, 0xFF19},   {0x10107, 0x10133}, {0x10140, 0x10178}, {0x1018A, 0x1018B}, {0x102E1, 0x102FB},
    {0x10320, 0x10323}, {0x10341, 0x10341}, {0x1034A, 0x1034A}, {0x103D1, 0x103D5}, {0x104A0, 0x104A9},
    {0x10858, 0x1085F}, {0x10879, 0x1087F}, {0x108A7, 0x108AF}, {0x108FB, 0x108FF}, {0x10916, 0x1091B},
    {0x109BC, 0x109BD}, {0x109C0, 0x109CF}, {0x109D2, 0x109FF}, {0x10A40, 0x10A48}, {0x10A7D, 0x10A7E},
    {0x10A9D, 0x10A9F}, {0x10AEB, 0x10AEF}, {0x10B58, 0x10B5F}, {0x10B78, 0x10B7F}, {0x10BA9, 0x10BAF},
    {0x10CFA, 0x10CFF}, {0x10D30, 0x10D39}, {0x10E60, 0x10E7E}, {0x10F1D, 0x10F26}, {0x10F51, 0x10F54},
    {0x10FC5, 0x10FCB}, {0x11052, 0x1106F}, {0x110F0, 0x110F9}, {0x11136, 0x1113F}, {0x111D0, 0x111D9},
    {0x111E1, 0x111F4}, {0x112F0, 0x112F9}, {0x11450, 0x11459}, {0x114D0, 0x114D9}, {0x11650, 0x11659},
    {0x116C0, 0x116C9}, {0x11730, 0x1173B}, {0x118E0, 0x118F2}, {0x11950, 0x11959}, {0x11C50, 0x11C6C},
    {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9}, {0x11FC0, 0x11FD4}, {0x12400, 0x1246E}, {0x16A60, 0x16A69},
    {0x16AC0, 0x16AC9}, {0x16B50, 0x16B59}, {0x16B5B, 0x16B61}, {0x16E80, 0x16E96}, {0x1D2E0, 0x1D2F3},
    {0x1D360, 0x1D378}, {0x1D7CE, 0x1D7FF}, {0x1E140, 0x1E149}, {0x1E2F0, 0x1E2F9}, {0x1E8C7, 0x1E8CF},
    {0x1E950, 0x1E959}, {0x1EC71, 0x1ECAB}, {0x1ECAD, 0x1ECAF}, {0x1ECB1, 0x1ECB4}, {0x1ED01, 0x1ED2D},
    {0x1ED2F, 0x1ED3D}, {0x1F100, 0x1F10C}, {0x1FBF0, 0x1FBF9},
};

bool is_numeric(uint32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    auto it = std::upper_bound(std::begin(kNumeric), std::end(kNumeric), cp,
                               [](uint32_t c, const CodeRange &r) { return c < r.first; });
    return it != std::begin(kNumeric) && cp <= std::prev(it)->last;
}

// Decodes well-formed UTF-8 (checked beforehand) into code points with their byte offsets.
struct CodePoint {
    uint32_t cp;
    size_t offset, length;
};
std::vector<CodePoint> code_points(std::string_view s) {
    std::vector<CodePoint> out;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t j = 1; j < n && i + j < s.size(); ++j)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
        out.push_back({cp, i, n});
        i += n;
    }
    return out;
}

// A value quoted from a received message, with any zero byte written as \u0000 so the result text holds it whole.
std::string quoted(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\0')
            out += "\\u0000";
        else
            out.push_back(c);
    }
    return out;
}

// max - window, saturating at the lowest value.
int64_t window_floor(int64_t max) {
    return max < std::numeric_limits<int64_t>::min() + kTransportWindow ? std::numeric_limits<int64_t>::min()
                                                                        : max - kTransportWindow;
}

std::optional<int64_t> json_int64(const JsonValue &v) {
    return v.is_integer() ? v.as_int64() : std::nullopt;
}

// How many transport keys of this process keep their whole counters once another key is in use. A login agrees
// one key, so a process sees a handful; keys beyond these keep their highest counters (retired_keys).
constexpr size_t kRememberedKeys = 32;

TransportKeyFingerprint fingerprint_of(const SecretBytes &key) {
    static const auto salt = [] {
        std::array<uint8_t, crypto_generichash_KEYBYTES> s{};
        randombytes_buf(s.data(), s.size());
        return s;
    }();
    TransportKeyFingerprint out{};
    crypto_generichash(out.data(), out.size(), key.data(), key.size(), salt.data(), salt.size());
    return out;
}

// The transport key in use, decoded, with its fingerprint: a call seals two parts and opens two under one key, so
// its Base64 text is decoded and hashed once for that key, not once a part. Kept in wiped memory, replaced when
// another key's text comes and dropped when a new key's counters start. Only touched under the nonce state's lock.
struct KeySchedule {
    SecretString text;
    SecretBytes key;
    TransportKeyFingerprint fingerprint{};
};
KeySchedule &key_schedule() {
    static auto *schedule = new KeySchedule();
    return *schedule;
}

void drop_key_schedule() {
    KeySchedule &k = key_schedule();
    k.text = SecretString();
    k.key = SecretBytes();
    k.fingerprint = {};
}

// Whether two texts are the same, in a time that depends on their length alone.
bool same_secret_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The decoded key of `text` and its fingerprint; fails as parse_symmetric_encryption_key does.
Outcome<const KeySchedule *> schedule_of(std::string_view text) {
    KeySchedule &k = key_schedule();
    if (!k.key.empty() && same_secret_text(k.text.view(), text)) return &k;
    auto key = parse_symmetric_encryption_key(text);
    if (!key) return key.failure();
    k.text = SecretString(text);
    k.key = std::move(*key);
    k.fingerprint = fingerprint_of(k.key);
    return &k;
}

}  // namespace

void forget_transport_key() {
    transport_nonce_list().with([](std::optional<TransportNonces> &) { drop_key_schedule(); });
}

bool transport_key_held() {
    return transport_nonce_list().with([](std::optional<TransportNonces> &) { return !key_schedule().key.empty(); });
}

namespace {

// The counters of transport keys used earlier in this process, the most recent last. Only ever touched while
// the nonce state's lock is held.
std::vector<TransportNonces> &earlier_keys() {
    static auto *keys = new std::vector<TransportNonces>();
    return *keys;
}

// Every other key used earlier in this process, with its highest sent and received counters: such a key is
// never forgotten, so its counters can never start again (48 bytes a key, one key a login). Under the same lock.
struct RetiredKey {
    TransportKeyFingerprint key;
    int64_t sent_nonce;
    int64_t last_received;
};
std::vector<RetiredKey> &retired_keys() {
    static auto *keys = new std::vector<RetiredKey>();
    return *keys;
}

std::optional<TransportNonces> earlier_counters(const TransportKeyFingerprint &key) {
    for (const TransportNonces &n : earlier_keys())
        if (n.key == key) return n;
    for (const RetiredKey &r : retired_keys()) {
        // The received window restarts above the highest counter: nothing below it is taken again.
        if (r.key == key) return TransportNonces{{r.last_received}, r.sent_nonce, key, false};
    }
    return std::nullopt;
}

void retire(const TransportNonces &state) {
    const int64_t last =
        state.rec_nonces.empty() ? 0 : *std::max_element(state.rec_nonces.begin(), state.rec_nonces.end());
    retired_keys().push_back(RetiredKey{*state.key, state.sent_nonce, last});
}

void remember(const TransportNonces &state) {
    if (!state.key) return;
    auto &keys = earlier_keys();
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const TransportNonces &n) { return n.key == state.key; }),
               keys.end());
    auto &retired = retired_keys();
    retired.erase(
        std::remove_if(retired.begin(), retired.end(), [&](const RetiredKey &r) { return r.key == *state.key; }),
        retired.end());
    keys.push_back(state);
    if (keys.size() > kRememberedKeys) {
        retire(keys.front());
        keys.erase(keys.begin());
    }
}

// Takes up counters without moving any of them back.
void absorb(TransportNonces &into, const TransportNonces &from) {
    into.sent_nonce = std::max(into.sent_nonce, from.sent_nonce);
    for (int64_t n : from.rec_nonces) {
        if (std::find(into.rec_nonces.begin(), into.rec_nonces.end(), n) == into.rec_nonces.end())
            into.rec_nonces.push_back(n);
    }
}

// The counters that a seal or open under `key` goes on from. Counters loaded from a stored state take up what
// this process already used under the key; another key's counters are kept for that key, and a key not seen
// before starts fresh. Counters reset for a new key are refused for a key that was already used: under it they
// would repeat nonces.
Outcome<TransportNonces> counters_for(const TransportNonces &state, const TransportKeyFingerprint &key) {
    if (state.key == key) return state;
    std::optional<TransportNonces> before = earlier_counters(key);
    if (!state.key && state.reset && before)
        return fail("Transport nonces were reset for a transport key already in use");
    TransportNonces next = state.key ? before.value_or(TransportNonces{{0}, 0}) : state;
    if (!state.key && before) absorb(next, *before);
    if (state.key) remember(state);
    next.key = key;
    next.reset = false;
    return next;
}

}  // namespace

Outcome<std::string> parse_transport_label(std::string_view label) {
    if (label == "header") return std::string("HEADER");
    if (label == "body") return std::string("BODY");
    return fail("Invalid label name");
}

Bytes transport_nonce(int64_t counter) {
    Bytes nonce(crypto_secretbox_NONCEBYTES, 0);
    std::string text = std::to_string(counter);  // at most 20 characters
    std::copy(text.begin(), text.end(), nonce.begin());
    return nonce;
}

Outcome<int64_t> transport_nonce_counter(const Bytes &nonce) {
    std::string_view text(reinterpret_cast<const char *>(nonce.data()), nonce.size());
    if (utf8_error(text)) return fail("Could not read nonce counter");
    auto cps = code_points(text);
    size_t first = 0, last = cps.size();
    while (first < last && !is_numeric(cps[first].cp)) ++first;
    while (last > first && !is_numeric(cps[last - 1].cp)) --last;
    if (first == last) return fail("Could not read nonce counter");
    size_t begin = cps[first].offset, end = cps[last - 1].offset + cps[last - 1].length;
    std::string_view digits = text.substr(begin, end - begin);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fail("Could not read nonce counter");
    int64_t counter = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), counter);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return fail("Could not read nonce counter");
    return counter;
}

namespace {

// The counters' JSON, {"rec_nonces":[…],"sent_nonce":N}, straight to `o` (null: only measured); its length.
size_t write_transport_nonces(char *o, const TransportNonces &nonces) {
    size_t length = 0;
    auto put_text = [&](std::string_view text) {
        if (o != nullptr) std::memcpy(o + length, text.data(), text.size());
        length += text.size();
    };
    auto put_number = [&](int64_t n) {
        char digits[24];
        auto written = std::to_chars(digits, digits + sizeof digits, n);
        put_text(std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
    };
    put_text("{\"rec_nonces\":[");
    for (size_t i = 0; i < nonces.rec_nonces.size(); ++i) {
        if (i > 0) put_text(",");
        put_number(nonces.rec_nonces[i]);
    }
    put_text("],\"sent_nonce\":");
    put_number(nonces.sent_nonce);
    put_text("}");
    return length;
}

}  // namespace

std::string transport_nonces_json(const TransportNonces &nonces) {
    // Counters are no secret: written in one text, as the JSON writer would write the object.
    std::string out(write_transport_nonces(nullptr, nonces), '\0');
    write_transport_nonces(out.data(), nonces);
    return out;
}

Outcome<TransportNonces> parse_transport_nonces(std::string_view json) {
    auto parsed = json_parse(json);
    if (!parsed) return parsed.failure();
    if (!parsed->is_object()) return fail("Error parsing json to object");
    TransportNonces out;
    const JsonValue *rec = parsed->find("rec_nonces");
    if (rec == nullptr || !rec->is_array()) return fail("Error parsing rec nonce to array");
    for (const JsonValue &item : rec->items()) {
        auto n = json_int64(item);
        if (!n) return fail("Error parsing rec nonce to ints");
        out.rec_nonces.push_back(*n);
    }
    const JsonValue *sent = parsed->find("sent_nonce");
    if (sent == nullptr) return fail("Error parsing sent nonce");
    auto n = json_int64(*sent);
    if (!n) return fail("Error parsing sent nonce to int");
    out.sent_nonce = *n;
    return out;
}

void TransportSealed::write_json(JsonWriter &w) const {
    w.field_object("ciphertext", [&](JsonWriter &n) { ciphertext.write_json(n); });
    w.field_raw("new_nonces", transport_nonces_json(new_nonces));
}

void TransportOpened::write_json(JsonWriter &w) const {
    w.field_string("message", message);
    w.field_raw("new_nonces", transport_nonces_json(new_nonces));
}

Outcome<std::string> initialise_transport_nonces_impl(std::string_view nonces_json) {
    if (auto e = utf8_error(nonces_json)) return fail(*e);
    const bool fresh = nonces_json.empty();
    TransportNonces loaded{{0}, 0};
    if (!fresh) {
        auto parsed = parse_transport_nonces(nonces_json);
        if (!parsed) return parsed.failure();
        loaded = std::move(*parsed);
    }
    loaded.reset = fresh;
    transport_nonce_list().with([&](std::optional<TransportNonces> &state) {
        if (fresh) drop_key_schedule();
        // An empty text starts the counters of a new transport key; a stored state is for the key the next seal
        // or open uses. The counters in use are kept for their key, so that neither can take them back: a copy
        // that lags behind would make a nonce be used twice under the same key and would accept again server
        // parts that were already received.
        if (state && state->key) {
            remember(*state);
        } else if (state && !state->reset && !fresh) {
            absorb(loaded, *state);  // a stored state loaded again before any use
        }
        state = std::move(loaded);
    });
    return std::string();
}

Outcome<TransportSealed> encrypt_transport_message_impl(std::string_view transport_key, std::string_view message,
                                                        std::string_view label) {
    return transport_nonce_list().with([&](std::optional<TransportNonces> &state) -> Outcome<TransportSealed> {
        if (!state) return fail("_encrypt_transport_message called before initialisation");
        if (auto e = utf8_error(label)) return fail(*e);
        auto in_label = parse_transport_label(label);
        if (!in_label) return in_label.failure();
        auto schedule = schedule_of(transport_key);
        if (!schedule) return schedule.failure();
        const SecretBytes &key = (*schedule)->key;
        auto counters = counters_for(*state, (*schedule)->fingerprint);
        if (!counters) return counters.failure();
        TransportNonces next = std::move(*counters);
        if (next.sent_nonce == std::numeric_limits<int64_t>::max()) return fail("Transport nonces used up");
        const int64_t counter = next.sent_nonce + 1;
        Bytes nonce = transport_nonce(counter);
        if (auto e = utf8_error(message)) return fail(*e);

        JsonWriter w;
        w.reserve(message.size() + 64);
        w.field_string("label", *in_label).field_string("direction", "FROM_CLIENT").field_string("message", message);
        const SecretString plain = w.finish_secret();  // wiped when it goes
        TransportSealed out{
            {encrypt_sym(key, nonce, reinterpret_cast<const uint8_t *>(plain.data()), plain.size()), nonce}, {}};

        // Only a seal that succeeded uses up its counter; the result reports the state as stored.
        next.sent_nonce = counter;
        *state = next;
        out.new_nonces = std::move(next);
        return out;
    });
}

namespace {

// Opens a received part under the counters of its key; `read_sealed` gives its box and nonce, in its turn among
// the checks, so that every form of the part fails in the same order.
template <class ReadSealed>
Outcome<TransportOpened> open_transport_part(std::string_view transport_key, ReadSealed &&read_sealed,
                                             std::string_view label) {
    return transport_nonce_list().with([&](std::optional<TransportNonces> &state) -> Outcome<TransportOpened> {
        if (!state) return fail("_decrypt_transport_message called before initialisation");
        // The key is read first for the counters it owns; a key that does not read fails further on, in its turn.
        auto key = schedule_of(transport_key);
        TransportNonces next = *state;
        if (key) {
            auto counters = counters_for(*state, (*key)->fingerprint);
            if (!counters) return counters.failure();
            next = std::move(*counters);
        }
        Outcome<SymEncrypted> sealed = read_sealed();
        if (!sealed) return sealed.failure();
        auto counter = transport_nonce_counter(sealed->nonce);
        if (!counter) return counter.failure();

        const int64_t highest =
            next.rec_nonces.empty() ? 0 : *std::max_element(next.rec_nonces.begin(), next.rec_nonces.end());
        if (*counter <= window_floor(highest)) return fail("Nonce out of range");
        if (std::find(next.rec_nonces.begin(), next.rec_nonces.end(), *counter) != next.rec_nonces.end())
            return fail("Nonce already used");
        if (!key) return key.failure();
        auto plain = decrypt_sym((*key)->key, sealed->nonce, sealed->ciphertext);
        if (!plain) return plain.failure();

        // The counter is spent as soon as the part opens, whatever the checks below find.
        next.rec_nonces.push_back(*counter);
        const int64_t lowest_kept = std::max(highest, *counter) - kTransportWindow;
        next.rec_nonces.erase(
            std::remove_if(next.rec_nonces.begin(), next.rec_nonces.end(), [&](int64_t n) { return n < lowest_kept; }),
            next.rec_nonces.end());
        *state = next;

        std::string_view opened(reinterpret_cast<const char *>(plain->data()), plain->size());
        if (auto e = utf8_error(opened)) return fail(*e);
        auto parsed = json_parse(opened);
        if (!parsed) return parsed.failure();
        if (!parsed->is_object()) return fail("Error parsing json");
        const JsonValue *in_label = parsed->find("label");
        if (in_label == nullptr) return fail("Could not find label in transport message");
        if (!in_label->is_string()) return fail("Could not parse label in transport message");
        const JsonValue *direction = parsed->find("direction");
        if (direction == nullptr) return fail("Could not find direction in transport message");
        if (!direction->is_string()) return fail("Could not parse direction in transport message");
        if (auto e = utf8_error(label)) return fail(*e);
        auto expected = parse_transport_label(label);
        if (!expected) return expected.failure();
        if (in_label->as_string() != *expected)
            return fail("Unexpected label. Expected: " + *expected + ", received: " + quoted(in_label->as_string()));
        if (direction->as_string() != "FROM_SERVER")
            return fail("Unexpected direction. Expected: FROM_SERVER, received: " + quoted(direction->as_string()));
        const JsonValue *message = parsed->find("message");
        if (message == nullptr) return fail("Could not find message in transport message");
        if (!message->is_string()) return fail("Could not parse message in transport message");
        return TransportOpened{message->as_string(), std::move(next)};
    });
}

}  // namespace

Outcome<TransportOpened> decrypt_transport_message_impl(std::string_view transport_key, std::string_view sealed_text,
                                                        std::string_view label) {
    return open_transport_part(
        transport_key,
        [&]() -> Outcome<SymEncrypted> {
            if (auto e = utf8_error(sealed_text)) return fail(*e);
            return parse_sym_encrypted_data_json(sealed_text);
        },
        label);
}

ExternalResult seal_transport_part_result(std::string_view transport_key, std::string_view message,
                                          std::string_view label) {
    Outcome<TransportSealed> sealed = encrypt_transport_message_impl(transport_key, message, label);
    if (!sealed) return make_result(403, sealed.error());
    const Bytes &box = sealed->ciphertext.ciphertext;
    const Bytes &nonce = sealed->ciphertext.nonce;
    const std::string nonces = transport_nonces_json(sealed->new_nonces);
    char *body =
        result_block(base64_encoded_length(box.size()) + 1 + base64_encoded_length(nonce.size()) + 1 + nonces.size());
    char *o = body;
    base64_encode_to(o, box.data(), box.size());
    o += base64_encoded_length(box.size());
    *o++ = '\n';
    base64_encode_to(o, nonce.data(), nonce.size());
    o += base64_encoded_length(nonce.size());
    *o++ = '\n';
    put(o, nonces);
    return ExternalResult{200, body};
}

namespace {

// The plain text of the part being sealed, and then its box, in place: kept from one seal to the next (under the
// nonce state's lock) so that a call needs no block of its own for either; a block grown past this is let go after
// the seal. Its memory is wiped whenever it is released.
constexpr size_t kKeptSealBlock = 128 * 1024;
SecretString &seal_block() {
    static auto *block = new SecretString();
    return *block;
}

// The part's plain object, {"label":…,"direction":"FROM_CLIENT","message":…}, as the JSON writer writes it.
void write_sealed_plain(SecretString &plain, std::string_view label, std::string_view message) {
    plain.append(crypto_secretbox_MACBYTES, '\0');  // room for the box's tag ahead of its ciphertext
    plain.append("{\"label\":");
    json_escape_into(plain, label);
    plain.append(",\"direction\":\"FROM_CLIENT\",\"message\":");
    json_escape_into(plain, message);
    plain.push_back('}');
}

}  // namespace

ExternalResult seal_transport_part_into_result(std::string_view transport_key, std::string_view message,
                                               std::string_view label, const TransportPartBuffers &out) {
    const char *in_label = label == "header" ? "HEADER" : label == "body" ? "BODY" : nullptr;
    return transport_nonce_list().with([&](std::optional<TransportNonces> &state) -> ExternalResult {
        if (!state) return make_result(403, "_encrypt_transport_message called before initialisation");
        if (auto e = utf8_error(label)) return make_result(403, *e);
        if (in_label == nullptr) return make_result(403, "Invalid label name");
        auto schedule = schedule_of(transport_key);
        if (!schedule) return make_result(403, schedule.error());
        // The counters in use belong to this key as a rule; another key's are taken up the general way, and
        // replace the state only once the part is sealed.
        std::optional<TransportNonces> taken;
        if (state->key != (*schedule)->fingerprint) {
            auto counters = counters_for(*state, (*schedule)->fingerprint);
            if (!counters) return make_result(403, counters.error());
            taken = std::move(*counters);
        }
        TransportNonces &next = taken ? *taken : *state;
        if (next.sent_nonce == std::numeric_limits<int64_t>::max()) return make_result(403, "Transport nonces used up");
        if (auto e = utf8_error(message)) return make_result(403, *e);

        SecretString &block = seal_block();
        struct Release {
            SecretString &block;
            ~Release() {
                if (block.capacity() > kKeptSealBlock) {
                    block = SecretString();
                } else {
                    sodium_memzero(block.data(), block.size());
                    block.clear();
                }
            }
        } release{block};
        block.clear();
        block.reserve(crypto_secretbox_MACBYTES + message.size() + message.size() / 8 + 64);
        write_sealed_plain(block, in_label, message);

        const int64_t counter = next.sent_nonce + 1;
        const size_t box_text = base64_encoded_length(block.size());
        next.sent_nonce = counter;  // measured as it will be stored
        const size_t counters_text = write_transport_nonces(nullptr, next);
        next.sent_nonce = counter - 1;
        *out.box_base64_length = box_text;
        *out.counters_length = counters_text;
        if (box_text > out.box_base64_capacity || counters_text > out.counters_capacity)
            return ExternalResult{403, nullptr};

        std::memset(out.nonce, 0, crypto_secretbox_NONCEBYTES);
        auto *nonce_text = reinterpret_cast<char *>(out.nonce);
        std::to_chars(nonce_text, nonce_text + crypto_secretbox_NONCEBYTES, counter);  // at most 20 characters
        auto *bytes = reinterpret_cast<uint8_t *>(block.data());
        // Sealed in place: the box's tag takes the room ahead, its ciphertext the plain text's own bytes.
        crypto_secretbox_easy(bytes, bytes + crypto_secretbox_MACBYTES, block.size() - crypto_secretbox_MACBYTES,
                              out.nonce, (*schedule)->key.data());
        base64_encode_to(out.box_base64, bytes, block.size());

        // Only a seal that succeeded uses up its counter; the counters reported are the state as stored.
        next.sent_nonce = counter;
        write_transport_nonces(out.counters, next);
        if (taken) *state = std::move(*taken);
        return ExternalResult{200, nullptr};
    });
}

ExternalResult open_transport_part_result(std::string_view transport_key, std::string_view ciphertext,
                                          std::string_view nonce, std::string_view label) {
    Outcome<TransportOpened> opened = open_transport_part(
        transport_key,
        [&]() -> Outcome<SymEncrypted> {
            auto box = base64_decode(ciphertext);
            if (!box) return box.failure();
            auto bytes = base64_decode(nonce);
            if (!bytes) return bytes.failure();
            if (bytes->size() != crypto_secretbox_NONCEBYTES) return fail("Invalid nonce length");
            return SymEncrypted{std::move(*box), std::move(*bytes)};
        },
        label);
    if (!opened) return make_result(403, opened.error());
    const std::string nonces = transport_nonces_json(opened->new_nonces);
    char *body = result_block(nonces.size() + 1 + opened->message.size());
    char *o = put(body, nonces);
    *o++ = '\n';
    put(o, opened->message);
    return ExternalResult{200, body};
}

}  // namespace keyloom
