#include "Hearthcore/Desktop/System/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace hearthcore::desktop {

UrlOpener::~UrlOpener() = default;

bool QtUrlOpener::open(const std::string &url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    return parsed.isValid() && !parsed.scheme().isEmpty() && QDesktopServices::openUrl(parsed);
}

}  // namespace hearthcore::desktop
