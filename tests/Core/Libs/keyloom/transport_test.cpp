// Transport messages: counter nonces, the window of received counters, labels and directions, and the nonce
// state with its JSON form. Server parts are sealed here with libsodium directly, as the web service would.
#include "Hearthcore/Core/Libs/keyloom/src/transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "Hearthcore/Core/Libs/keyloom/src/keyring_state.h"
#include "Hearthcore/Core/Libs/keyloom/src/storage.h"
#include "keyloom.h"
#include "tests/Core/Libs/keyloom/open_keyring_support.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::take;

namespace {

// The transport key of the running test: a new one for each test, as each login agrees a new one (counters reset
// under a key that was already used are refused).
Bytes kKeyBytes;
std::string kKey;

Bytes random_key() {
    Bytes k(32);
    randombytes_buf(k.data(), k.size());
    return k;
}

// The nonce the web service writes for a counter: decimal digits, then zero bytes.
Bytes counter_nonce(const std::string &text) {
    Bytes n(24, 0);
    std::copy(text.begin(), text.end(), n.begin());
    return n;
}

std::string seal_raw(const std::string &plain, const Bytes &nonce) {
    Bytes box(plain.size() + 16);
    crypto_secretbox_easy(box.data(), reinterpret_cast<const uint8_t *>(plain.data()), plain.size(), nonce.data(),
                          kKeyBytes.data());
    return "{\"ciphertext\":\"" + base64_encode(box) + "\",\"nonce\":\"" + base64_encode(nonce) + "\"}";
}

std::string server_part(int64_t counter, const std::string &label = "HEADER",
                        const std::string &direction = "FROM_SERVER", const std::string &message = "{\"ok\":true}") {
    JsonWriter w;
    w.field_string("label", label).field_string("direction", direction).field_string("message", message);
    return seal_raw(w.finish(), counter_nonce(std::to_string(counter)));
}

void set_state(std::vector<int64_t> rec, int64_t sent) {
    transport_nonce_list().with([&](std::optional<TransportNonces> &s) { s = TransportNonces{std::move(rec), sent}; });
}

TransportNonces state() {
    return transport_nonce_list().with([](std::optional<TransportNonces> &s) {
        EXPECT_TRUE(s.has_value());
        return s.value_or(TransportNonces{});
    });
}

std::string state_json() {
    return transport_nonces_json(state());
}

// The nonce and the opened plain text of a part this side sealed.
struct OpenedClientPart {
    Bytes nonce;
    std::string plain;
};
OpenedClientPart open_client_part(const JsonValue &ciphertext) {
    Bytes box = *base64_decode(ciphertext.find("ciphertext")->as_string());
    Bytes nonce = *base64_decode(ciphertext.find("nonce")->as_string());
    std::string plain(box.size() - 16, '\0');
    EXPECT_EQ(crypto_secretbox_open_easy(reinterpret_cast<uint8_t *>(plain.data()), box.data(), box.size(),
                                         nonce.data(), kKeyBytes.data()),
              0);
    return {nonce, plain};
}

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        initialise_library();
        kKeyBytes = random_key();
        kKey = base64_encode(kKeyBytes);
        ASSERT_EQ(take(initialise_transport_nonces("")).status, 200);
    }

    static testsupport::CoreResult seal(const char *message, const char *label) {
        return take(encrypt_transport_message(kKey.c_str(), message, label));
    }
    static testsupport::CoreResult open(const std::string &part, const char *label = "header") {
        return take(decrypt_transport_message(kKey.c_str(), part.c_str(), label));
    }
};

TEST_F(Transport, FirstSealsCountFromOne) {
    auto r = seal("{\"Authorization\":\"t\"}", "header");
    ASSERT_EQ(r.status, 200) << r.body;
    auto parsed = json_parse(r.body);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->members().size(), 2u);
    EXPECT_EQ(parsed->members()[0].first, "ciphertext");
    EXPECT_EQ(parsed->members()[1].first, "new_nonces");
    const JsonValue &sealed = *parsed->find("ciphertext");
    ASSERT_EQ(sealed.members().size(), 2u);
    EXPECT_EQ(sealed.members()[0].first, "ciphertext");
    EXPECT_EQ(sealed.find("nonce")->as_string().size(), 32u);
    EXPECT_NE(r.body.find(R"(,"new_nonces":{"rec_nonces":[0],"sent_nonce":1}})"), std::string::npos) << r.body;

    OpenedClientPart part = open_client_part(sealed);
    Bytes expected_nonce(24, 0);
    expected_nonce[0] = 0x31;
    EXPECT_EQ(part.nonce, expected_nonce);
    EXPECT_EQ(part.plain, R"({"label":"HEADER","direction":"FROM_CLIENT","message":"{\"Authorization\":\"t\"}"})");

    auto second = seal("body text", "body");
    ASSERT_EQ(second.status, 200);
    part = open_client_part(*json_parse(second.body)->find("ciphertext"));
    EXPECT_EQ(part.nonce, counter_nonce("2"));
    EXPECT_EQ(part.plain, R"({"label":"BODY","direction":"FROM_CLIENT","message":"body text"})");
    EXPECT_EQ(state_json(), R"({"rec_nonces":[0],"sent_nonce":2})");
}

TEST(TransportNonce, CounterTextThenZeroBytes) {
    EXPECT_EQ(transport_nonce(7), counter_nonce("7"));
    EXPECT_EQ(transport_nonce(-12), counter_nonce("-12"));
    EXPECT_EQ(transport_nonce(INT64_MIN), counter_nonce("-9223372036854775808"));
}

TEST(TransportNonce, ReadingTheCounter) {
    struct Case {
        Bytes nonce;
        int64_t counter;  // -1: unreadable
    } cases[] = {
        {counter_nonce("1"), 1},
        {counter_nonce("9223372036854775807"), INT64_MAX},
        {counter_nonce("007"), 7},
        {counter_nonce("-5"), 5},       // signs are stripped
        {counter_nonce("  x42y"), 42},  // so is anything else that is not numeric at either end
        {counter_nonce("n\xc3\xa9"
                       "8"),
         8},                                         // a non-numeric letter beyond ASCII too
        {counter_nonce("9223372036854775808"), -1},  // does not fit
        {counter_nonce(""), -1},
        {counter_nonce("abc"), -1},
        {counter_nonce("4 2"), -1},
        {counter_nonce("5\xc2\xb2"), -1},  // superscript two is numeric, so it stays and is not a digit
        {counter_nonce("\xd9\xa5"), -1},   // an Arabic-Indic five
        {counter_nonce("\xff"
                       "1"),
         -1},  // not UTF-8
    };
    for (const auto &c : cases) {
        auto r = transport_nonce_counter(c.nonce);
        if (c.counter < 0) {
            EXPECT_FALSE(r.ok()) << std::string(c.nonce.begin(), c.nonce.end());
        } else {
            ASSERT_TRUE(r.ok()) << std::string(c.nonce.begin(), c.nonce.end()) << ": " << r.error();
            EXPECT_EQ(*r, c.counter);
        }
    }
}

// The plain-text forms take the same counters as the JSON forms, one after the other, and fail as they do.
TEST_F(Transport, PlainTextFormsShareTheCountersAndTheFailures) {
    ASSERT_EQ(seal("first", "header").status, 200);
    auto sealed = take(seal_transport_part(kKey.c_str(), "payload \"quoted\"\n", "body"));
    ASSERT_EQ(sealed.status, 200) << sealed.body;
    const size_t first = sealed.body.find('\n'), second = sealed.body.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << sealed.body;
    EXPECT_EQ(sealed.body.substr(second + 1), R"({"rec_nonces":[0],"sent_nonce":2})");
    OpenedClientPart part =
        open_client_part(*json_parse("{\"ciphertext\":\"" + sealed.body.substr(0, first) + "\",\"nonce\":\"" +
                                     sealed.body.substr(first + 1, second - first - 1) + "\"}"));
    EXPECT_EQ(part.nonce, counter_nonce("2"));
    EXPECT_EQ(part.plain, R"({"label":"BODY","direction":"FROM_CLIENT","message":"payload \"quoted\"\n"})");
    ASSERT_EQ(seal("third", "header").status, 200);
    EXPECT_EQ(state_json(), R"({"rec_nonces":[0],"sent_nonce":3})");

    // A server part by its two texts: the message as it is after the counters, and each part opens once.
    const std::string server = server_part(1, "BODY", "FROM_SERVER", "line one\nline \"two\"");
    auto texts = json_parse(server);
    ASSERT_TRUE(texts.ok());
    const std::string box = texts->find("ciphertext")->as_string(), nonce = texts->find("nonce")->as_string();
    auto opened = take(open_transport_part(kKey.c_str(), box.c_str(), nonce.c_str(), "body"));
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.body, "{\"rec_nonces\":[0,1],\"sent_nonce\":3}\nline one\nline \"two\"");
    auto later = json_parse(server_part(2, "BODY"));
    ASSERT_TRUE(later.ok());
    struct Case {
        std::string box, nonce;
        const char *label, *message;
    } cases[] = {
        {box, nonce, "body", "Nonce already used"},
        // Opened, so its counter is spent, then refused for its label.
        {later->find("ciphertext")->as_string(), later->find("nonce")->as_string(), "lid", "Invalid label name"},
        {box, base64_encode(Bytes(12, '1')), "body", "Invalid nonce length"},
        {"not base64!", nonce, "body", nullptr},
        {box, base64_encode(counter_nonce("3")), "body", "Error decrypting ciphertext"},
    };
    for (const Case &c : cases) {
        auto r = take(open_transport_part(kKey.c_str(), c.box.c_str(), c.nonce.c_str(), c.label));
        EXPECT_EQ(r.status, 403) << c.label << " " << r.body;
        if (c.message) {
            EXPECT_EQ(r.body, c.message);
        }
    }
    EXPECT_EQ(state_json(), R"({"rec_nonces":[0,1,2],"sent_nonce":3})");
    EXPECT_EQ(take(seal_transport_part(kKey.c_str(), "x", "lid")).body, "Invalid label name");
}

TEST_F(Transport, WindowOfThirty) {
    struct Case {
        std::vector<int64_t> rec;
        int64_t counter;
        const char *message;  // null: accepted
        const char *state_after;
    } cases[] = {
        {{5, 40}, 10, "Nonce out of range", R"({"rec_nonces":[5,40],"sent_nonce":3})"},
        {{5, 40}, 11, nullptr, R"({"rec_nonces":[40,11],"sent_nonce":3})"},
        {{40, 11}, 100, nullptr, R"({"rec_nonces":[100],"sent_nonce":3})"},
        {{40, 11}, 11, "Nonce already used", R"({"rec_nonces":[40,11],"sent_nonce":3})"},
        {{11, 40}, 41, nullptr, R"({"rec_nonces":[11,40,41],"sent_nonce":3})"},  // keeps new max - 30
        {{10, 40}, 41, nullptr, R"({"rec_nonces":[40,41],"sent_nonce":3})"},
        {{}, 0, nullptr, R"({"rec_nonces":[0],"sent_nonce":3})"},
        {{}, 123456, nullptr, R"({"rec_nonces":[123456],"sent_nonce":3})"},
        {{0}, 0, "Nonce already used", R"({"rec_nonces":[0],"sent_nonce":3})"},  // server counters start at 1
        {{INT64_MIN}, 1, nullptr, R"({"rec_nonces":[1],"sent_nonce":3})"},
    };
    for (const auto &c : cases) {
        set_state(c.rec, 3);
        auto r = open(server_part(c.counter));
        if (c.message) {
            EXPECT_EQ(r.status, 403) << c.counter;
            EXPECT_EQ(r.body, c.message) << c.counter;
        } else {
            ASSERT_EQ(r.status, 200) << c.counter << ": " << r.body;
            EXPECT_EQ(r.body, std::string(R"({"message":"{\"ok\":true}","new_nonces":)") + c.state_after + "}");
        }
        EXPECT_EQ(state_json(), c.state_after) << c.counter;
    }
}

TEST_F(Transport, FreshStateRefusesCounterZeroAndEachPartOpensOnce) {
    std::string part = server_part(1, "BODY", "FROM_SERVER", "payload \"quoted\"");
    EXPECT_EQ(open(server_part(0)).body, "Nonce already used");
    auto first = open(part, "body");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.body, R"({"message":"payload \"quoted\"","new_nonces":{"rec_nonces":[0,1],"sent_nonce":0}})");
    auto replay = open(part, "body");
    EXPECT_EQ(replay.status, 403);
    EXPECT_EQ(replay.body, "Nonce already used");
}

TEST_F(Transport, FailuresAfterOpeningStillSpendTheCounter) {
    int64_t counter = 1;
    auto raw = [&](const std::string &plain) { return seal_raw(plain, counter_nonce(std::to_string(counter))); };
    struct Case {
        std::string part;
        const char *label;
        std::string message;  // empty: the decoder's or reader's own text
    } cases[] = {
        {server_part(1, "BODY"), "header", "Unexpected label. Expected: HEADER, received: BODY"},
        {server_part(2, "HEADER", "FROM_CLIENT"), "header",
         "Unexpected direction. Expected: FROM_SERVER, received: FROM_CLIENT"},
        {server_part(3), "Header", "Invalid label name"},
        {server_part(4), "", "Invalid label name"},
        {server_part(5, std::string("HEAD\0ER", 7)), "header",
         "Unexpected label. Expected: HEADER, received: HEAD\\u0000ER"},
    };
    for (const auto &c : cases) {
        auto r = open(c.part, c.label);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, c.message);
    }
    struct RawCase {
        std::string plain;
        std::string message;
    } raw_cases[] = {
        {"not json", ""},
        {"\xff\xfe", ""},
        {"[1]", "Error parsing json"},
        {R"({"direction":"FROM_SERVER","message":"m"})", "Could not find label in transport message"},
        {R"({"label":1,"direction":"FROM_SERVER","message":"m"})", "Could not parse label in transport message"},
        {R"({"label":"HEADER","message":"m"})", "Could not find direction in transport message"},
        {R"({"label":"HEADER","direction":null,"message":"m"})", "Could not parse direction in transport message"},
        {R"({"label":"HEADER","direction":"FROM_SERVER"})", "Could not find message in transport message"},
        {R"({"label":"HEADER","direction":"FROM_SERVER","message":{}})",
         "Could not parse message in transport message"},
    };
    for (const auto &c : raw_cases) {
        counter = 10 + static_cast<int64_t>(&c - raw_cases);
        auto r = open(raw(c.plain));
        EXPECT_EQ(r.status, 403) << c.plain;
        if (c.message.empty()) {
            EXPECT_FALSE(r.body.empty());
        } else {
            EXPECT_EQ(r.body, c.message) << c.plain;
        }
    }
    EXPECT_EQ(state_json(), R"({"rec_nonces":[0,1,2,3,4,5,10,11,12,13,14,15,16,17,18],"sent_nonce":0})");
    EXPECT_EQ(open(server_part(1)).body, "Nonce already used");
}

TEST_F(Transport, FailuresBeforeOpeningLeaveTheStateAlone) {
    set_state({5, 40}, 9);
    Bytes wrong_key(32, 1);
    std::string good = server_part(41);
    std::string tampered = good;
    tampered[16] = tampered[16] == 'A' ? 'B' : 'A';
    struct Case {
        std::string key;
        std::string part;
        std::string message;  // empty: the codec's, reader's or decoder's own text
    } cases[] = {
        {kKey, tampered, "Error decrypting ciphertext"},
        {base64_encode(wrong_key), good, "Error decrypting ciphertext"},
        {base64_encode(Bytes(31, 1)), good, ""},
        {"not base64!", good, ""},
        {kKey, "{\"nonce\":", ""},
        {kKey, "[]", "Error parsing json"},
        {kKey, R"({"nonce":"AAAA"})", "Could not find data in json"},
        {kKey, seal_raw("{}", Bytes(24, 0)), ""},  // no counter in the nonce
        {kKey, seal_raw("{}", counter_nonce("x")), ""},
        {kKey, "{\"ciphertext\":\"AAAA\",\"nonce\":\"AAAA\",\"x\":\"\xff\"}", ""},
    };
    for (const auto &c : cases) {
        auto r = take(decrypt_transport_message(c.key.c_str(), c.part.c_str(), "header"));
        EXPECT_EQ(r.status, 403) << c.part;
        if (!c.message.empty()) {
            EXPECT_EQ(r.body, c.message) << c.part;
        } else {
            EXPECT_FALSE(r.body.empty()) << c.part;
        }
        EXPECT_EQ(state_json(), R"({"rec_nonces":[5,40],"sent_nonce":9})") << c.part;
    }
    EXPECT_EQ(open(good).status, 200);
}

// A seal into the caller's buffers: what comes back, and the state it leaves.
struct SealedInto {
    int status = 0;
    std::string body;  // a failure's message; empty with no body
    bool has_body = false;
    std::string box;
    Bytes nonce;
    std::string counters;
    size_t box_length = 0, counters_length = 0;
};
SealedInto seal_into(const std::string &key, const std::string &message, const char *label, size_t box_room,
                     size_t counters_room) {
    SealedInto out;
    std::string box(box_room, '#'), counters(counters_room, '#');
    out.nonce.assign(24, 0xEE);
    ExternalResult r =
        seal_transport_part_into(key.data(), key.size(), message.data(), message.size(), label,
                                 box_room ? box.data() : nullptr, box_room, &out.box_length, out.nonce.data(),
                                 counters_room ? counters.data() : nullptr, counters_room, &out.counters_length);
    out.status = r.status;
    out.has_body = r.body != nullptr;
    auto taken = take(r);
    out.body = taken.body;
    if (out.status == 200) {
        out.box = box.substr(0, out.box_length);
        out.counters = counters.substr(0, out.counters_length);
        EXPECT_EQ(box.find_first_not_of('#', out.box_length), std::string::npos) << "written past its length";
    }
    return out;
}

TEST_F(Transport, SealingIntoTheCallersBuffersGivesThePlainFormsPartAndAskingForRoomUsesNoCounter) {
    ASSERT_EQ(seal("first", "header").status, 200);
    const std::string quotes(3000, '"');
    struct Case {
        std::string message;
        const char *label;
        const char *plain_label;
        std::string escaped;  // the message as the plain object's JSON text holds it
    } cases[] = {
        {"payload \"quoted\"\n", "body", "BODY", R"(payload \"quoted\"\n)"},
        {"", "header", "HEADER", ""},
        {"caf\xc3\xa9 \x01\x1f\\", "body", "BODY", "caf\xc3\xa9 \\u0001\\u001f\\\\"},
        // Every character escaped: far more room than the message's own size.
        {quotes, "body", "BODY",
         [&] {
             std::string e;
             for (size_t i = 0; i < quotes.size(); ++i) e += "\\\"";
             return e;
         }()},
    };
    int64_t sent = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label + std::string(" ") + std::to_string(c.message.size()));
        const std::string plain = std::string(R"({"label":")") + c.plain_label +
                                  R"(","direction":"FROM_CLIENT","message":")" + c.escaped + "\"}";
        // No room: nothing sealed, no counter used, the room needed reported.
        SealedInto asked = seal_into(kKey, c.message, c.label, 0, 0);
        EXPECT_EQ(asked.status, 403);
        EXPECT_FALSE(asked.has_body);
        EXPECT_EQ(asked.box_length, base64_encoded_length(plain.size() + 16));
        EXPECT_EQ(asked.counters_length, transport_nonces_json(TransportNonces{{0}, sent + 1}).size());
        EXPECT_EQ(state().sent_nonce, sent);
        // One byte short of either text is still too little.
        EXPECT_EQ(seal_into(kKey, c.message, c.label, asked.box_length - 1, asked.counters_length).status, 403);
        EXPECT_EQ(seal_into(kKey, c.message, c.label, asked.box_length, asked.counters_length - 1).status, 403);
        EXPECT_EQ(state().sent_nonce, sent);

        SealedInto sealed = seal_into(kKey, c.message, c.label, asked.box_length + 7, asked.counters_length + 3);
        ASSERT_EQ(sealed.status, 200) << sealed.body;
        EXPECT_FALSE(sealed.has_body);
        ++sent;
        EXPECT_EQ(sealed.nonce, counter_nonce(std::to_string(sent)));
        EXPECT_EQ(sealed.counters, state_json());
        EXPECT_EQ(sealed.counters, transport_nonces_json(TransportNonces{{0}, sent}));
        OpenedClientPart part = open_client_part(
            *json_parse("{\"ciphertext\":\"" + sealed.box + "\",\"nonce\":\"" + base64_encode(sealed.nonce) + "\"}"));
        EXPECT_EQ(part.plain, plain);
        // The general form writes the same plain object.
        auto general = take(seal_transport_part(kKey.c_str(), c.message.c_str(), c.label));
        ASSERT_EQ(general.status, 200);
        ++sent;
        const size_t first = general.body.find('\n'), second = general.body.find('\n', first + 1);
        EXPECT_EQ(
            open_client_part(*json_parse("{\"ciphertext\":\"" + general.body.substr(0, first) + "\",\"nonce\":\"" +
                                         general.body.substr(first + 1, second - first - 1) + "\"}"))
                .plain,
            plain);
    }

    // Its other failures are the other forms' (see FailedSealLeavesTheSentCounter).
    size_t length = 0;
    auto missing = take(seal_transport_part_into(kKey.data(), kKey.size(), "m", 1, "body", nullptr, 10, &length,
                                                 nullptr, nullptr, 0, &length));
    EXPECT_EQ(missing.status, 403);
    EXPECT_EQ(missing.body, "Missing output buffer");
    set_state({0}, INT64_MAX);
    EXPECT_EQ(seal_into(kKey, "m", "body", 1024, 1024).body, "Transport nonces used up");
    transport_nonce_list().with([](std::optional<TransportNonces> &s) { s.reset(); });
    EXPECT_EQ(seal_into(kKey, "m", "body", 1024, 1024).body, "_encrypt_transport_message called before initialisation");
}

TEST_F(Transport, FailedSealLeavesTheSentCounter) {
    ASSERT_EQ(take(initialise_transport_nonces(R"({"rec_nonces":[0],"sent_nonce":7})")).status, 200);
    struct Case {
        std::string key;
        std::string message;
        const char *label;
        std::string expected;  // empty: the codec's or decoder's own text
    } cases[] = {
        {kKey, "m", "Header", "Invalid label name"},
        {kKey, "m", "", "Invalid label name"},
        {kKey, "m", "HEADER", "Invalid label name"},
        {base64_encode(Bytes(16, 1)), "m", "header", ""},
        {kKey, "\xc3(", "header", ""},
        {kKey, "m", "\xff", ""},
    };
    for (const auto &c : cases) {
        auto r = take(encrypt_transport_message(c.key.c_str(), c.message.c_str(), c.label));
        EXPECT_EQ(r.status, 403) << c.label;
        // The form that seals into the caller's buffers fails alike.
        SealedInto into = seal_into(c.key, c.message, c.label, 1024, 1024);
        EXPECT_EQ(into.status, 403) << c.label;
        EXPECT_EQ(into.body, r.body) << c.label;
        if (!c.expected.empty()) {
            EXPECT_EQ(r.body, c.expected);
        } else {
            EXPECT_FALSE(r.body.empty());
        }
        EXPECT_EQ(state().sent_nonce, 7);
    }
    auto ok = seal("m", "header");
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(open_client_part(*json_parse(ok.body)->find("ciphertext")).nonce, counter_nonce("8"));

    // The last counter is never passed: no nonce may come round again.
    set_state({0}, INT64_MAX);
    EXPECT_EQ(seal("m", "header").status, 403);
    EXPECT_EQ(state().sent_nonce, INT64_MAX);
}

TEST_F(Transport, NothingWorksBeforeInitialisation) {
    transport_nonce_list().with([](std::optional<TransportNonces> &s) { s.reset(); });
    EXPECT_EQ(seal("m", "header").body, "_encrypt_transport_message called before initialisation");
    EXPECT_EQ(open(server_part(1)).body, "_decrypt_transport_message called before initialisation");
    ASSERT_EQ(take(initialise_transport_nonces("")).status, 200);
    EXPECT_EQ(state_json(), R"({"rec_nonces":[0],"sent_nonce":0})");
}

TEST_F(Transport, InitialiseErrorTable) {
    set_state({3, 4}, 5);
    struct Case {
        std::string text;
        std::string message;  // empty: the decoder's or reader's own text
    } cases[] = {
        {"\xff", ""},
        {"nonces", ""},
        {"[]", "Error parsing json to object"},
        {"7", "Error parsing json to object"},
        {"{}", "Error parsing rec nonce to array"},
        {R"({"rec_nonces":5,"sent_nonce":0})", "Error parsing rec nonce to array"},
        {R"({"rec_nonces":[1.5],"sent_nonce":0})", "Error parsing rec nonce to ints"},
        {R"({"rec_nonces":[1e3],"sent_nonce":0})", "Error parsing rec nonce to ints"},
        {R"({"rec_nonces":["1"],"sent_nonce":0})", "Error parsing rec nonce to ints"},
        {R"({"rec_nonces":[9223372036854775808],"sent_nonce":0})", "Error parsing rec nonce to ints"},
        {R"({"rec_nonces":[1]})", "Error parsing sent nonce"},
        {R"({"rec_nonces":[1],"sent_nonce":"3"})", "Error parsing sent nonce to int"},
        {R"({"rec_nonces":[1],"sent_nonce":3.0})", "Error parsing sent nonce to int"},
        {R"({"rec_nonces":[1],"sent_nonce":null})", "Error parsing sent nonce to int"},
    };
    for (const auto &c : cases) {
        auto r = take(initialise_transport_nonces(c.text.c_str()));
        EXPECT_EQ(r.status, 403) << c.text;
        if (!c.message.empty()) {
            EXPECT_EQ(r.body, c.message) << c.text;
        } else {
            EXPECT_FALSE(r.body.empty()) << c.text;
        }
        EXPECT_EQ(state_json(), R"({"rec_nonces":[3,4],"sent_nonce":5})") << c.text;
    }
    auto nonces = parse_transport_nonces(R"({"sent_nonce":-2,"rec_nonces":[],"other":true})");
    ASSERT_TRUE(nonces.ok());
    EXPECT_TRUE(nonces->rec_nonces.empty());
    EXPECT_EQ(nonces->sent_nonce, -2);
    nonces = parse_transport_nonces(R"({"rec_nonces":[-3,9223372036854775807],"sent_nonce":1})");
    ASSERT_TRUE(nonces.ok());
    EXPECT_EQ(nonces->rec_nonces, (std::vector<int64_t>{-3, INT64_MAX}));
}

TEST_F(Transport, StoredStateNeverTakesTheCountersBack) {
    ASSERT_EQ(take(initialise_transport_nonces(R"({"rec_nonces":[0],"sent_nonce":5})")).status, 200);
    ASSERT_EQ(seal("m", "header").status, 200);
    EXPECT_EQ(state().sent_nonce, 6);

    // A state stored further on is taken up.
    ASSERT_EQ(take(initialise_transport_nonces(R"({"rec_nonces":[0,2],"sent_nonce":100})")).status, 200);
    auto later = seal("m", "header");
    ASSERT_EQ(later.status, 200);
    EXPECT_EQ(open_client_part(*json_parse(later.body)->find("ciphertext")).nonce, counter_nonce("101"));

    // A copy that lags behind moves nothing back: no nonce twice, no server part accepted twice.
    ASSERT_EQ(open(server_part(7)).status, 200);
    ASSERT_EQ(take(initialise_transport_nonces(R"({"rec_nonces":[0],"sent_nonce":3})")).status, 200);
    EXPECT_EQ(open(server_part(7)).body, "Nonce already used");
    auto next = seal("m", "header");
    ASSERT_EQ(next.status, 200);
    EXPECT_EQ(open_client_part(*json_parse(next.body)->find("ciphertext")).nonce, counter_nonce("102"));
    EXPECT_EQ(state_json(), R"({"rec_nonces":[0,2,7],"sent_nonce":102})");

    // An empty text starts the counters of a new transport key.
    ASSERT_EQ(take(initialise_transport_nonces("")).status, 200);
    EXPECT_EQ(state_json(), R"({"rec_nonces":[0],"sent_nonce":0})");
}

// The counters belong to the transport key they were used under: a reset never makes a used key repeat its
// nonces, and a new key starts fresh.
TEST_F(Transport, CountersBelongToTheirTransportKey) {
    const std::string other = base64_encode(random_key()), third = base64_encode(random_key());
    auto counter_of = [](const testsupport::CoreResult &r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? *base64_decode(json_parse(r.body)->find("ciphertext")->find("nonce")->as_string())
                               : Bytes();
    };
    auto seal_under = [](const std::string &key) { return take(encrypt_transport_message(key.c_str(), "m", "body")); };
    EXPECT_EQ(counter_of(seal_under(kKey)), counter_nonce("1"));
    EXPECT_EQ(counter_of(seal_under(kKey)), counter_nonce("2"));
    ASSERT_EQ(open(server_part(5)).status, 200);

    // Another key without a reset starts from the fresh counters; the first key then goes on where it stood.
    EXPECT_EQ(counter_of(seal_under(other)), counter_nonce("1"));
    EXPECT_EQ(state_json(), R"({"rec_nonces":[0],"sent_nonce":1})");
    EXPECT_EQ(counter_of(seal_under(kKey)), counter_nonce("3"));
    EXPECT_EQ(open(server_part(5)).body, "Nonce already used");

    // A reset is for a new key: under one already used it is refused, in both directions, and changes nothing.
    ASSERT_EQ(take(initialise_transport_nonces("")).status, 200);
    for (const std::string &used : {kKey, other}) {
        EXPECT_EQ(seal_under(used).body, "Transport nonces were reset for a transport key already in use");
        EXPECT_EQ(take(decrypt_transport_message(used.c_str(), server_part(9).c_str(), "header")).body,
                  "Transport nonces were reset for a transport key already in use");
    }
    EXPECT_EQ(state_json(), R"({"rec_nonces":[0],"sent_nonce":0})");
    EXPECT_EQ(counter_of(seal_under(third)), counter_nonce("1"));

    // A stored state loaded for a used key takes up that key's counters and never moves them back.
    ASSERT_EQ(take(initialise_transport_nonces(R"({"rec_nonces":[0],"sent_nonce":1})")).status, 200);
    EXPECT_EQ(counter_of(seal_under(kKey)), counter_nonce("4"));
    EXPECT_EQ(open(server_part(5)).body, "Nonce already used");
    ASSERT_EQ(take(initialise_transport_nonces(R"({"rec_nonces":[0],"sent_nonce":1})")).status, 200);
    EXPECT_EQ(counter_of(seal_under(third)), counter_nonce("2"));
}

// The decoded key is kept between calls: alternating keys, a key one character away and a key text that does not
// read must each be taken for what they are, never for the key used just before.
TEST_F(Transport, EachCallSealsAndOpensUnderTheKeyItNames) {
    const Bytes otherBytes = random_key();
    const std::string other = base64_encode(otherBytes);
    std::string near = kKey;
    near[0] = near[0] == 'A' ? 'B' : 'A';
    const Bytes nearBytes = *base64_decode(near);
    auto box_opens_under = [](const testsupport::CoreResult &r, const Bytes &key) {
        EXPECT_EQ(r.status, 200) << r.body;
        const size_t first = r.body.find('\n'), second = r.body.find('\n', first + 1);
        if (r.status != 200 || second == std::string::npos) return false;
        Bytes box = *base64_decode(r.body.substr(0, first));
        Bytes nonce = *base64_decode(r.body.substr(first + 1, second - first - 1));
        std::string plain(box.size() - 16, '\0');
        return crypto_secretbox_open_easy(reinterpret_cast<uint8_t *>(plain.data()), box.data(), box.size(),
                                          nonce.data(), key.data()) == 0;
    };
    struct Case {
        const std::string *key;
        const Bytes *bytes;
    } cases[] = {{&kKey, &kKeyBytes}, {&other, &otherBytes}, {&kKey, &kKeyBytes},
                 {&near, &nearBytes}, {&kKey, &kKeyBytes},   {&other, &otherBytes}};
    for (const Case &c : cases) {
        auto sealed = take(seal_transport_part(c.key->c_str(), "m", "body"));
        EXPECT_TRUE(box_opens_under(sealed, *c.bytes)) << *c.key;
        for (const Case &wrong : cases) {
            if (wrong.bytes != c.bytes) {
                EXPECT_FALSE(box_opens_under(sealed, *wrong.bytes)) << *c.key;
            }
        }
    }
    // A server part sealed under the running key opens under it, and under a key next to it fails to decrypt.
    auto texts = json_parse(server_part(1, "BODY"));
    ASSERT_TRUE(texts.ok());
    const std::string box = texts->find("ciphertext")->as_string(), nonce = texts->find("nonce")->as_string();
    EXPECT_EQ(take(open_transport_part(near.c_str(), box.c_str(), nonce.c_str(), "body")).body,
              "Error decrypting ciphertext");
    EXPECT_EQ(take(open_transport_part(kKey.c_str(), box.c_str(), nonce.c_str(), "body")).status, 200);

    // A key text that does not read fails as it always did, right after a good key was used.
    const std::string shorter = base64_encode(Bytes(16, 7));
    EXPECT_EQ(take(seal_transport_part(shorter.c_str(), "m", "body")).body, "Invalid symmetric key length");
    EXPECT_EQ(take(seal_transport_part(("!" + kKey.substr(1)).c_str(), "m", "body")).status, 403);
    EXPECT_TRUE(box_opens_under(take(seal_transport_part(kKey.c_str(), "m", "body")), kKeyBytes));
}

// However many keys came since, a key used earlier never restarts its counters.
TEST_F(Transport, AKeyUsedLongAgoNeverRestartsItsCounters) {
    auto seal_under = [](const std::string &key) { return take(encrypt_transport_message(key.c_str(), "m", "body")); };
    auto counter_of = [](const testsupport::CoreResult &r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? *base64_decode(json_parse(r.body)->find("ciphertext")->find("nonce")->as_string())
                               : Bytes();
    };
    EXPECT_EQ(counter_of(seal_under(kKey)), counter_nonce("1"));
    ASSERT_EQ(open(server_part(6)).status, 200);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(take(initialise_transport_nonces("")).status, 200);
        ASSERT_EQ(seal_under(base64_encode(random_key())).status, 200);
    }
    ASSERT_EQ(take(initialise_transport_nonces("")).status, 200);
    EXPECT_EQ(seal_under(kKey).body, "Transport nonces were reset for a transport key already in use");

    // A stored state for it goes on above what it used, and takes no earlier server part again.
    ASSERT_EQ(take(initialise_transport_nonces(R"({"rec_nonces":[0],"sent_nonce":0})")).status, 200);
    EXPECT_EQ(counter_of(seal_under(kKey)), counter_nonce("2"));
    EXPECT_EQ(open(server_part(6)).body, "Nonce already used");
    EXPECT_EQ(open(server_part(7)).status, 200);
}

// The transport needs no open keyring; locking it drops the decoded transport key kept between calls, and the next
// call reads the key from its text again.
TEST_F(Transport, AKeyringThatTimesOutDropsTheKeptKeyAsALockDoes) {
    static std::atomic<int64_t> now{1000};
    set_keyring_clock([] { return now.load(); });
    ASSERT_EQ(keyringtest::open_test_keyring().status, 200);
    ASSERT_EQ(take(change_keyring_timeout(30)).status, 200);
    EXPECT_EQ(seal("m", "body").status, 200);
    EXPECT_TRUE(transport_key_held());
    EXPECT_FALSE(wipe_keyring_if_expired()) << "still within its lifetime";
    EXPECT_TRUE(transport_key_held());
    now = 1000 + 31;
    EXPECT_TRUE(wipe_keyring_if_expired());
    EXPECT_FALSE(transport_key_held());
    set_keyring_clock(nullptr);
}

TEST_F(Transport, NeedsNoOpenKeyringAndLockingItDropsTheKeptKey) {
    EXPECT_EQ(seal("m", "body").status, 200);
    EXPECT_TRUE(transport_key_held());
    take(::wipe_keyring());
    EXPECT_FALSE(transport_key_held());
    EXPECT_EQ(seal("m", "body").status, 200);
    EXPECT_EQ(open(server_part(1)).status, 200);
    EXPECT_TRUE(transport_key_held());
}

}  // namespace
