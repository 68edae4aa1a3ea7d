// Opening links (the programs' own scheme and web pages) through the desktop.
#pragma once

#include <string>

namespace hearthcore::desktop {

class UrlOpener {
public:
    virtual ~UrlOpener();
    // True when the desktop took the link.
    virtual bool open(const std::string &url) = 0;
};

// The Qt form, through the desktop's handlers of the link's scheme.
class QtUrlOpener final : public UrlOpener {
public:
    bool open(const std::string &url) override;
};

}  // namespace hearthcore::desktop
