#include "Core/ImportExport/Csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Core/Foundation/Utf8.h"

namespace hearthcore::csv {

Records parse(std::string_view text) {
    Records records;
    if (text.empty()) return records;
    Record record;
    size_t i = 0;
    const size_t n = text.size();
    auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    while (true) {
        Field field;
        if (i < n && text[i] == '"') {
            // A quoted field up to its closing quote (doubled quotes stand for one), then whatever follows up to
            // the separator. The field's length is found first so that it is copied once, never regrown.
            size_t j = i + 1, length = 0;
            while (j < n && !(text[j] == '"' && (j + 1 >= n || text[j + 1] != '"'))) {
                j += text[j] == '"' ? 2 : 1;
                ++length;
            }
            size_t close = j;
            size_t tail = j < n ? j + 1 : n;
            size_t end = tail;
            while (end < n && text[end] != ',' && !isBreak(text[end])) ++end;
            field.reserve(length + (end - tail));
            for (size_t k = i + 1; k < close; ++k) {
                field.push_back(text[k]);
                if (text[k] == '"') ++k;
            }
            field.append(text.data() + tail, end - tail);
            i = end;
        } else {
            size_t end = i;
            while (end < n && text[end] != ',' && !isBreak(text[end])) ++end;
            field.assign(text.data() + i, end - i);
            i = end;
        }
        record.push_back(std::move(field));
        if (i < n && text[i] == ',') {
            ++i;
            continue;
        }
        records.push_back(std::move(record));
        record = Record();
        if (i >= n) break;
        i += (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;  // the record's line break
        if (i >= n) break;
    }
    return records;
}

void appendField(SecretString &out, std::string_view field) {
    bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                 (!field.empty() && (field.front() == ' ' || field.back() == ' ' || field.front() == '\t' ||
                                     field.back() == '\t'));
    if (!quote) {
        out.append(field);
        return;
    }
    appendQuotedField(out, field);
}

void appendQuotedField(SecretString &out, std::string_view field) {
    out.push_back('"');
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendRecord(SecretString &out, const std::vector<std::string> &fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendField(out, fields[i]);
    }
    out.append("\r\n");
}

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// `bytes` in `encoding`, converted to UTF-8 by ICU; nothing when a byte sequence is invalid there.
std::optional<SecretString> convert(std::string_view bytes, const char *encoding) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter *)> from(ucnv_open(encoding, &status), ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::unique_ptr<UConverter, void (*)(UConverter *)> to(ucnv_open("UTF-8", &status), ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    // Every source byte gives at most one UTF-16 unit, and each unit at most three UTF-8 bytes.
    SecretString out(bytes.size() * 3 + 4, '\0');
    char *target = out.data();
    const char *source = bytes.data();
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(target - out.data()));
    return out;
}

}  // namespace

std::optional<SecretString> readTextFile(const std::string &path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        return std::nullopt;
    }
    SecretString bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r = ::read(f.fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    bytes.resize(got);
    std::string_view view(bytes);
    auto starts = [&](std::string_view bom) { return view.substr(0, bom.size()) == bom; };
    using namespace std::string_view_literals;
    if (starts("\xEF\xBB\xBF"sv)) {
        if (!utf8::isValid(view.substr(3))) return std::nullopt;
        return SecretString(view.substr(3));
    }
    if (starts("\xFF\xFE\x00\x00"sv)) return convert(view.substr(4), "UTF-32LE");
    if (starts("\x00\x00\xFE\xFF"sv)) return convert(view.substr(4), "UTF-32BE");
    if (starts("\xFF\xFE"sv)) return convert(view.substr(2), "UTF-16LE");
    if (starts("\xFE\xFF"sv)) return convert(view.substr(2), "UTF-16BE");
    if (utf8::isValid(view)) return bytes;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector *)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status)) return std::nullopt;
    ucsdet_setText(detector.get(), view.data(), static_cast<int32_t>(view.size()), &status);
    const UCharsetMatch *match = ucsdet_detect(detector.get(), &status);
    const char *name = match ? ucsdet_getName(match, &status) : nullptr;
    if (U_FAILURE(status) || name == nullptr) return std::nullopt;
    return convert(view, name);
}

}  // namespace hearthcore::csv
