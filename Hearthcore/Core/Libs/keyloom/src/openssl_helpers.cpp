#include "openssl_helpers.h"

#include <openssl/err.h>

namespace keyloom {

std::string openssl_error(std::string_view fallback) {
    std::string text;
    char buf[256];
    while (unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text.empty() ? std::string(fallback) : text;
}

std::string bio_contents(BIO *bio) {
    char *data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    if (len <= 0 || data == nullptr) return std::string();
    return std::string(data, static_cast<size_t>(len));
}

}  // namespace keyloom
