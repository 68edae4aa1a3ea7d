// A text that holds a secret (a transport key, a session cookie, a password). Its buffer is wiped before it is
// released or replaced, so no copy of the secret stays behind in freed memory when the text grows or goes. Unlike
// SecretString it hands out a plain `const std::string&`, which the encryption service's calls take, so passing
// the secret on makes no copy; and it wipes a short text kept inside the object too.
#pragma once

#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore {

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text) { assign(text); }
    SecretText(const SecretText &other) { assign(other.view()); }
    SecretText &operator=(const SecretText &other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    ~SecretText() { wipe(); }

    // Replaces the text; a longer one moves into a new buffer only after the old one was wiped.
    void assign(std::string_view text) {
        wipe();
        if (text.size() > text_.capacity()) {
            std::string larger;
            larger.reserve(text.size());
            text_.swap(larger);  // `larger` now holds the wiped old buffer and frees it
        }
        text_.assign(text.data(), text.size());
    }
    // Zeroes the whole buffer and empties the text; the buffer stays for the next value.
    void wipe() { hearthcore::wipe(text_); }

    const std::string &str() const { return text_; }
    std::string_view view() const { return text_; }
    const char *data() const { return text_.data(); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    std::string text_;
};

}  // namespace hearthcore
