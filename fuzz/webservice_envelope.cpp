// A reply of the web service as the envelope opens it: the sealed header block and the sealed body, under a
// fixed transport key. A reply that a fuzzer makes up never opens, so the target seals the fuzzer's texts as the
// server does and opens them: what the envelope reads past the cipher (the header block, the status and path, the
// cookie, the body's Base64 and JSON) is then reached. The first byte chooses what the texts stand for:
//   bit 0  the header text is the raw "encrypted-headers" value (else the header block, sealed)
//   bit 1  the body text is the raw outer body (else the body, sealed)
//   bit 2  the sealed body is the body text itself (else its Base64, as the server sends it)
//   bit 3  a sealed text is the whole inner part (label, direction, message), as it is, rather than its message
//   bit 4  the reply has no body
// The rest is the header text, a newline, the body text.
#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/WebService/TLEApiServiceImpl.h"
#include "MWHTTP/Serialization.h"
#include "fuzz/fuzz_base64.h"
#include "fuzz/fuzz_input.h"

using namespace hearthcore;

namespace {

struct Session {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
    std::shared_ptr<EncryptionServiceImpl> core = std::make_shared<EncryptionServiceImpl>();
    std::shared_ptr<TLEApiServiceImpl> tle = TLEApiServiceImpl::create(SerialQueue::create("fuzz"));

    Session() {
        log()->set_level(spdlog::level::off);
        for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
        const std::string keyText = fuzzing::base64(key.data(), key.size());
        tle->initialize(core, nullptr, nullptr, keyText, "device", "cookie");
    }

    // The next sealed part, as the web service seals it: the whole plaintext when `raw`. The core takes each
    // counter once, so every part has a counter of its own.
    std::string seal(const std::string &label, const std::string &text, bool raw) {
        const std::string plain = raw ? text
                                      : Json{{"label", label}, {"direction", "FROM_SERVER"}, {"message", text}}.dump(
                                            -1, ' ', false, Json::error_handler_t::replace);
        std::array<unsigned char, crypto_secretbox_NONCEBYTES> nonce{};
        const std::string digits = std::to_string(++counter);
        std::copy(digits.begin(), digits.end(), nonce.begin());
        std::vector<unsigned char> box(plain.size() + crypto_secretbox_MACBYTES);
        crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char *>(plain.data()), plain.size(),
                              nonce.data(), key.data());
        return Json{{"ciphertext", fuzzing::base64(box.data(), box.size())},
                    {"nonce", fuzzing::base64(nonce.data(), nonce.size())}}
            .dump();
    }
    std::int64_t counter = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Session session;
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string_view rest = fuzzing::view(data + 1, size - 1);
    const size_t newline = rest.find('\n');
    const std::string headerText(rest.substr(0, newline));
    const std::string bodyText(newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1));
    const bool inner = (flags & 8) != 0;

    mwhttp::HTTPURLResponse response;
    response.statusCode = 200;
    response.url = "https://127.0.0.1/encrypted";
    response.allHeaderFields["Content-Type"] = "application/json";
    response.allHeaderFields[TLEApiServiceImpl::EncryptedHeaders] =
        (flags & 1) ? headerText : session.seal("HEADER", headerText, inner);

    std::optional<mwhttp::ResponseObject> body;
    if (!(flags & 16)) {
        const std::string sealed =
            (flags & 2)
                ? bodyText
                : session.seal("BODY",
                               (flags & 4) || inner ? bodyText : fuzzing::base64(bodyText.data(), bodyText.size()),
                               inner);
        // The outer body read as the envelope's session reads it.
        static const auto reader = mwhttp::MWJSONResponseSerializer::serializer();
        std::optional<mwhttp::Error> error;
        body = reader->serializedResponseFromURLResponse(response, mwhttp::Data(sealed.begin(), sealed.end()), error);
    }
    (void)session.tle->decryptResponse(response, body);
    return 0;
}
