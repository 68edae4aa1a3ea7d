// A file as a user picks it for CSV import, read as text: byte-order marks, well-formed and damaged UTF-8, and
// the encoding detector with its conversion. The bytes live in a memory file, so no disk is touched.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Core/Foundation/Utf8.h"
#include "Core/ImportExport/Csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int fd = [] {
        int f = ::memfd_create("fuzz-text-file", MFD_CLOEXEC);
        if (f < 0) std::abort();
        return f;
    }();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    auto file = hearthcore::csv::readTextFile(path);
    // Whatever is read is UTF-8, and a file taken as it was is the file's own bytes (after a mark).
    if (file.isSuccess()) {
        const auto &text = file.value().text;
        if (!hearthcore::utf8::isValid(text)) __builtin_trap();
        if (!file.value().convertedFrom && text.size() > size) __builtin_trap();
    }
    return 0;
}
