// The signed update feed that the service serves at /update/feed: the feed text (a JSON object with the newest
// "version" and its "release_notes_url") and an Ed25519 signature over exactly those bytes, made once at start
// with the key the service is given.
//
// The served body is {"feed": Base64 of the feed text, "signature": Base64 of the 64-byte detached signature}.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <string>

namespace localservice {

// The largest feed text and key file read.
inline constexpr size_t kMaxUpdateFeedBytes = 64 * 1024;
inline constexpr size_t kMaxFeedKeyFileBytes = 256;

// An Ed25519 signing key, wiped when it goes.
struct FeedSigningKey {
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES] = {};
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES] = {};

    FeedSigningKey() = default;
    FeedSigningKey(const FeedSigningKey &) = delete;
    FeedSigningKey &operator=(const FeedSigningKey &) = delete;
    ~FeedSigningKey() { sodium_memzero(secret_key, sizeof secret_key); }
};

// Reads a key file: the standard Base64 of the key's 32-byte seed, optionally followed by a line break. Every
// buffer that held the seed is wiped. Throws std::runtime_error when the file cannot be read or is no such key.
void load_feed_signing_key(const std::string &path, FeedSigningKey &key);

struct SignedUpdateFeed {
    std::string body;        // what GET /update/feed answers
    std::string public_key;  // Base64 of the key that verifies it
};

// Checks the feed text (a JSON object whose "version" is a text) and signs it. Throws std::runtime_error.
SignedUpdateFeed sign_update_feed(const std::string &feed_text, const FeedSigningKey &key);

}  // namespace localservice
