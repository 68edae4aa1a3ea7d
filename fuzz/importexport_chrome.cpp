// A browser profile's database file as the Chrome importer reads it: the bytes stand as both "Login Data" and
// "Web Data" of a Chrome profile (a seed holds both tables), and the importer reads every login and card row,
// opening "v10" values under the fixed password and "v11" values under the keyring password given here.
// The profile and the importer's private copies live in memory (/dev/shm where there is one), and the reader
// runs on this thread, so that an input costs its parsing rather than disk writes and a queue hand-off.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "tests/support/fake_host_resolver.h"

using namespace hearthcore;

namespace {

struct Profile {
    std::filesystem::path root;
    std::filesystem::path folder;
    EncryptionServiceImpl encryption;
    fakes::FakeHostResolver hosts;
    ChromeImportServiceImpl::SafeStorage safeStorage = [](const ChromeBrowser &, SecretString &password) {
        password.assign("keyring-password");
        return KeychainStatus::success;
    };

    Profile() {
        log()->set_level(spdlog::level::off);
        std::error_code ec;
        if (std::filesystem::is_directory("/dev/shm", ec)) ::setenv("TMPDIR", "/dev/shm", 1);
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-chrome-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        folder = root / "google-chrome" / "Default";
        std::filesystem::create_directories(folder);
    }
    ~Profile() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void write(const char *name, const uint8_t *data, size_t size) const {
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Profile profile;
    profile.write("Login Data", data, size);
    profile.write("Web Data", data, size);
    (void)ChromeImportServiceImpl::readAll(profile.root.string(), profile.safeStorage, profile.encryption,
                                           profile.hosts);
    return 0;
}
