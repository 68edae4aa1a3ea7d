// A downloaded favicon archive (a zip file from a server) installed into a folder of its own, with small limits
// so that a run stays quick.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Hearthcore/Core/Items/FaviconArchive.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-favicons-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    const auto zip = root / "archive.zip";
    const auto dir = root / "favicons";
    if (FILE *f = std::fopen(zip.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    hearthcore::favicons::ArchiveLimits limits;
    limits.maxEntries = 64;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    (void)hearthcore::favicons::installArchive(zip, dir, limits);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
