#include "Hearthcore/Core/Engagement/EngagementResources.h"

#include <dlfcn.h>

#include <system_error>

namespace hearthcore {

std::filesystem::path hearthcoreResourceDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&hearthcoreResourceDirectory), &info) != 0 && info.dli_fname) {
        std::error_code ec;
        auto library = std::filesystem::canonical(info.dli_fname, ec);
        if (!ec) return library.parent_path() / "resources";
    }
    return std::filesystem::path("resources");
}

}  // namespace hearthcore
