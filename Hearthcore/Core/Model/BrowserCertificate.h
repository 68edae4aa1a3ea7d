// A paired browser's certificate, as the helper's browser bridge accepts it.
#pragma once

#include <string>

namespace hearthcore {

struct BrowserCertificate {
    std::string browser;  // the browser's name
    std::string pem;      // the certificate in PEM text
    friend bool operator==(const BrowserCertificate &, const BrowserCertificate &) = default;
};

}  // namespace hearthcore
