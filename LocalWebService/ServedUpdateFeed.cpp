#include "LocalWebService/ServedUpdateFeed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

#include "LocalWebService/Text.h"

namespace localservice {

void load_feed_signing_key(const std::string &path, FeedSigningKey &key) {
    // Fixed buffers only, so no growing text leaves a copy of the seed behind.
    char text[kMaxFeedKeyFileBytes + 1];
    unsigned char seed[crypto_sign_SEEDBYTES];
    size_t length = 0;
    auto wipe = [&] {
        sodium_memzero(text, sizeof text);
        sodium_memzero(seed, sizeof seed);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read the update feed key " + path);
    while (length < sizeof text) {
        const ssize_t n = ::read(fd, text + length, sizeof text - length);
        if (n < 0) {
            ::close(fd);
            wipe();
            throw std::runtime_error("cannot read the update feed key " + path);
        }
        if (n == 0) break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    if (length > kMaxFeedKeyFileBytes) {
        wipe();
        throw std::runtime_error("the update feed key " + path + " is larger than allowed");
    }
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) --length;
    size_t decoded = 0;
    const char *end = nullptr;
    const bool ok = sodium_base642bin(seed, sizeof seed, text, length, nullptr, &decoded, &end,
                                      sodium_base64_VARIANT_ORIGINAL) == 0 &&
                    end == text + length && decoded == sizeof seed;
    if (ok) crypto_sign_seed_keypair(key.public_key, key.secret_key, seed);
    wipe();
    if (!ok) throw std::runtime_error("the update feed key " + path + " is not the Base64 of a 32-byte seed");
}

SignedUpdateFeed sign_update_feed(const std::string &feed_text, const FeedSigningKey &key) {
    if (feed_text.size() > kMaxUpdateFeedBytes) throw std::runtime_error("the update feed is larger than allowed");
    auto feed = parse_json(feed_text, 4);
    if (!feed || !feed->is_object() || !feed->contains("version") || !(*feed)["version"].is_string())
        throw std::runtime_error("the update feed is not a JSON object with a \"version\" text");
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(feed_text.data()),
                         feed_text.size(), key.secret_key);
    Json body{{"feed", base64_encode(feed_text)}, {"signature", base64_encode(signature, sizeof signature)}};
    return {body.dump(), base64_encode(key.public_key, sizeof key.public_key)};
}

}  // namespace localservice
