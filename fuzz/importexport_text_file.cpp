// A file as a user picks it for CSV import, read as text: byte-order marks, well-formed and damaged UTF-8, and
// the encoding detector with its conversion. The bytes live in a memory file, so no disk is touched.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Utf8.h"
#include "Hearthcore/Core/ImportExport/Csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int fd = [] {
        int f = ::memfd_create("fuzz-text-file", MFD_CLOEXEC);
        if (f < 0) std::abort();
        return f;
    }();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    auto file = hearthcore::csv::readTextFile(path);
    // Whatever is read is UTF-8; a file that is UTF-8 already is taken byte for byte, never converted.
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const bool plainUtf8 = hearthcore::utf8::isValid(input) && input.substr(0, 3) != "\xEF\xBB\xBF" &&
                           input.substr(0, 2) != "\xFF\xFE" && input.substr(0, 2) != "\xFE\xFF" &&
                           input.substr(0, 4) != std::string_view("\0\0\xFE\xFF", 4);
    if (file.isSuccess()) {
        const auto &text = file.value().text;
        if (!hearthcore::utf8::isValid(text)) __builtin_trap();
        if (plainUtf8 && (file.value().convertedFrom || std::string_view(text) != input)) __builtin_trap();
    } else if (plainUtf8) {
        __builtin_trap();  // well-formed UTF-8 always reads
    }
    return 0;
}
