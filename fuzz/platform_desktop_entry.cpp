// A desktop entry file as an applications folder holds it (any program the user installs can drop one there):
// the file read as an entry, and its Exec line split into the command that would open an address.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/DesktopEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    static const int fd = [] {
        log()->set_level(spdlog::level::off);
        int f = ::memfd_create("fuzz-desktop-entry", MFD_CLOEXEC);
        if (f < 0) std::abort();
        return f;
    }();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    auto entry = DesktopEntries::read(path);
    if (!entry) return 0;
    auto command = DesktopEntries::commandLine(entry->exec, std::string("https://example.com/a b?c=\"d\""));
    // The address stays one argument, whatever the line's quoting does.
    if (command && command->empty()) __builtin_trap();
    (void)DesktopEntries::commandLine(entry->exec, std::nullopt);
    return 0;
}
