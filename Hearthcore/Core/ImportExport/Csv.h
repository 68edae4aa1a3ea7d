// CSV records as RFC 4180 has them: fields separated by commas, records by CRLF, LF or CR; a field in double
// quotes may hold commas, line breaks and doubled quotes. Reading is lenient where the RFC is strict: a quote
// inside an unquoted field is taken as it stands and text after a closing quote is kept; but a quoted field
// that is never closed is an error, since it would swallow the rest of the file. Fields are never trimmed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore::csv {

// Fields and records live in wiping memory: an import file holds passwords.
using Field = SecretString;
using Record = SecretVector<Field>;
using Records = SecretVector<Record>;

// What one text may hold; every limit reached is an error, found before the memory is spent.
struct Limits {
    std::size_t maxRecords = 200'000;
    std::size_t maxFieldsPerRecord = 256;
    std::size_t maxFields = 3'000'000;  // in all records together
};

// Every record of the text; an empty text gives none. A generalError whose message names the line (counted
// from `firstLine`) when a quoted field is not closed, and the limit when one is reached; no records then.
HEARTHCORE_EXPORT Result<Records> parse(std::string_view text, const Limits &limits = {}, std::size_t firstLine = 1);

// One field as a writer puts it: in quotes (with quotes doubled) when it holds a comma, a quote, a line break or
// space at either end, else as it stands.
HEARTHCORE_EXPORT void appendField(SecretString &out, std::string_view field);
// One field always in quotes, with quotes doubled.
HEARTHCORE_EXPORT void appendQuotedField(SecretString &out, std::string_view field);
// The fields joined by commas and ended by CRLF.
HEARTHCORE_EXPORT void appendRecord(SecretString &out, const std::vector<std::string> &fields);

// The largest file the readers take whole.
inline constexpr std::size_t kMaxFileBytes = 64u * 1024u * 1024u;

// A text file as UTF-8, and the encoding it was converted from when it was not UTF-8.
struct TextFile {
    SecretString text;
    std::optional<std::string> convertedFrom;
};

// The detector's confidence (0 to 100) from which a file that is not UTF-8 is converted.
inline constexpr int kMinimumDetectionConfidence = 50;

// A text file read whole and turned into UTF-8: a UTF-8, UTF-16 or UTF-32 byte-order mark decides its
// encoding; else well-formed UTF-8 is taken as it is. A file that holds well-formed UTF-8 sequences and also
// bytes that are not is damaged UTF-8: an error naming the first line with such a byte. Only a file with no
// UTF-8 sequence at all may be in another encoding: it is converted when ICU's detector names one with at least
// kMinimumDetectionConfidence, and `convertedFrom` says which. Every failure is a generalError with its cause
// (unreadable, not a regular file, larger than kMaxFileBytes, not decodable).
HEARTHCORE_EXPORT Result<TextFile> readTextFile(const std::string &path);

// The line (from 1) that holds the first byte of `bytes` that is not part of well-formed UTF-8, and whether
// any well-formed multi-byte sequence was seen; line 0 when all of it is well-formed.
struct Utf8Scan {
    std::size_t firstBadLine = 0;
    bool sawMultibyte = false;
};
HEARTHCORE_EXPORT Utf8Scan scanUtf8(std::string_view bytes);

}  // namespace hearthcore::csv
