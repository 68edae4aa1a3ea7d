#include "Hearthcore/Core/ImportExport/Csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Hearthcore/Core/Foundation/Utf8.h"

namespace hearthcore::csv {

namespace {

SharedError failure(std::string message) {
    return SharedError::generalError(std::move(message));
}

std::string lineText(std::size_t line) {
    return "Line " + std::to_string(line);
}

}  // namespace

Result<Records> parse(std::string_view text, const Limits &limits, std::size_t firstLine) {
    Records records;
    if (text.empty()) return records;
    Record record;
    size_t i = 0;
    const size_t n = text.size();
    size_t line = firstLine, recordLine = firstLine, fields = 0;
    auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    // A line ends at LF, at CR not followed by LF, and CRLF counts once.
    auto countLines = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= n || text[k + 1] != '\n'))) ++line;
        }
    };
    while (true) {
        if (record.size() == limits.maxFieldsPerRecord) {
            return failure(lineText(recordLine) + " has more than " + std::to_string(limits.maxFieldsPerRecord) +
                           " fields");
        }
        if (fields == limits.maxFields) {
            return failure("The file has more than " + std::to_string(limits.maxFields) + " fields");
        }
        Field field;
        if (i < n && text[i] == '"') {
            // A quoted field up to its closing quote (doubled quotes stand for one), then whatever follows up to
            // the separator. The field's length is found first so that it is copied once, never regrown.
            size_t j = i + 1, length = 0;
            while (j < n && !(text[j] == '"' && (j + 1 >= n || text[j + 1] != '"'))) {
                j += text[j] == '"' ? 2 : 1;
                ++length;
            }
            if (j >= n) return failure(lineText(line) + ": a quoted field has no closing quote");
            countLines(i, j);
            size_t close = j;
            size_t tail = j + 1;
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
        ++fields;
        if (i < n && text[i] == ',') {
            ++i;
            continue;
        }
        if (records.size() == limits.maxRecords) {
            return failure("The file has more than " + std::to_string(limits.maxRecords) + " records");
        }
        records.push_back(std::move(record));
        record = Record();
        if (i >= n) break;
        i += (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;  // the record's line break
        recordLine = ++line;
        if (i >= n) break;
    }
    return records;
}

void appendField(SecretString &out, std::string_view field) {
    bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                 (!field.empty() &&
                  (field.front() == ' ' || field.back() == ' ' || field.front() == '\t' || field.back() == '\t'));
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

Utf8Scan scanUtf8(std::string_view bytes) {
    Utf8Scan scan;
    size_t line = 1;
    const size_t n = bytes.size();
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    auto continuation = [&](size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return k < n && at(k) >= low && at(k) <= high;
    };
    for (size_t i = 0; i < n;) {
        unsigned char c = at(i);
        size_t length = 0;
        if (c < 0x80) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = continuation(i + 1) ? 2 : 0;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // No overlong forms (E0 needs A0..BF), no surrogates (ED needs 80..9F).
            unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
            length = continuation(i + 1, low, high) && continuation(i + 2) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
            length = continuation(i + 1, low, high) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
        }
        if (length == 0) {
            if (scan.firstBadLine == 0) scan.firstBadLine = line;
            ++i;
            continue;
        }
        if (length > 1) scan.sawMultibyte = true;
        if (c == '\n' || (c == '\r' && (i + 1 >= n || at(i + 1) != '\n'))) ++line;
        i += length;
        if (scan.firstBadLine != 0 && scan.sawMultibyte) break;
    }
    return scan;
}

Result<TextFile> readTextFile(const std::string &path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return failure("The file cannot be read: " + std::string(std::strerror(errno)));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return failure("The file is not a regular file");
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        return failure("The file is larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MiB");
    }
    SecretString bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r = ::read(f.fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return failure("The file cannot be read: " + std::string(std::strerror(errno)));
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    bytes.resize(got);
    std::string_view view(bytes);
    auto starts = [&](std::string_view bom) { return view.substr(0, bom.size()) == bom; };
    auto converted = [&](std::string_view body, const char *encoding) -> Result<TextFile> {
        auto text = convert(body, encoding);
        if (!text) return failure(std::string("The file is not valid ") + encoding);
        return TextFile{std::move(*text), std::nullopt};
    };
    using namespace std::string_view_literals;
    bool marked = starts("\xEF\xBB\xBF"sv);
    if (starts("\xFF\xFE\x00\x00"sv)) return converted(view.substr(4), "UTF-32LE");
    if (starts("\x00\x00\xFE\xFF"sv)) return converted(view.substr(4), "UTF-32BE");
    if (!marked && starts("\xFF\xFE"sv)) return converted(view.substr(2), "UTF-16LE");
    if (!marked && starts("\xFE\xFF"sv)) return converted(view.substr(2), "UTF-16BE");
    std::string_view body = marked ? view.substr(3) : view;
    Utf8Scan scan = scanUtf8(body);
    if (scan.firstBadLine == 0) return TextFile{SecretString(body), std::nullopt};
    // A byte-order mark, or one well-formed sequence, says the file is UTF-8: its bad bytes are damage, never a
    // reason to read every other character differently.
    if (marked || scan.sawMultibyte) return failure(lineText(scan.firstBadLine) + " is not valid UTF-8");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector *)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status)) return failure("The file's encoding cannot be recognised");
    ucsdet_setText(detector.get(), view.data(), static_cast<int32_t>(view.size()), &status);
    const UCharsetMatch *match = ucsdet_detect(detector.get(), &status);
    const char *name = match ? ucsdet_getName(match, &status) : nullptr;
    int32_t confidence = match ? ucsdet_getConfidence(match, &status) : 0;
    if (U_FAILURE(status) || name == nullptr || confidence < kMinimumDetectionConfidence ||
        std::string_view(name) == "UTF-8") {
        return failure(lineText(scan.firstBadLine) +
                       " is not valid UTF-8, and the file's encoding cannot be recognised");
    }
    auto text = convert(view, name);
    if (!text) return failure(lineText(scan.firstBadLine) + " is not valid UTF-8 nor " + name);
    return TextFile{std::move(*text), std::string(name)};
}

}  // namespace hearthcore::csv
