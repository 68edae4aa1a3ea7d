// CSV records as RFC 4180 has them: fields separated by commas, records by CRLF, LF or CR; a field in double
// quotes may hold commas, line breaks and doubled quotes. Reading is lenient where the RFC is strict: a quote
// inside an unquoted field is taken as it stands, text after a closing quote is kept, and an unterminated
// quoted field runs to the end of the text. Fields are never trimmed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Foundation/Export.h"
#include "Core/Foundation/SecretMemory.h"

namespace hearthcore::csv {

// Fields and records live in wiping memory: an import file holds passwords.
using Field = SecretString;
using Record = SecretVector<Field>;
using Records = SecretVector<Record>;

// Every record of the text; an empty text gives none.
HEARTHCORE_EXPORT Records parse(std::string_view text);

// One field as a writer puts it: in quotes (with quotes doubled) when it holds a comma, a quote, a line break or
// space at either end, else as it stands.
HEARTHCORE_EXPORT void appendField(SecretString &out, std::string_view field);
// One field always in quotes, with quotes doubled.
HEARTHCORE_EXPORT void appendQuotedField(SecretString &out, std::string_view field);
// The fields joined by commas and ended by CRLF.
HEARTHCORE_EXPORT void appendRecord(SecretString &out, const std::vector<std::string> &fields);

// The largest file the readers take whole.
inline constexpr std::size_t kMaxFileBytes = 64u * 1024u * 1024u;

// A text file read whole and turned into UTF-8: a UTF-8, UTF-16 or UTF-32 byte-order mark decides its
// encoding; else well-formed UTF-8 is taken as it is; else the encoding is detected (ICU's detector) and the
// text converted. Nothing when the file cannot be read, is not a regular file, is larger than kMaxFileBytes,
// or cannot be decoded.
HEARTHCORE_EXPORT std::optional<SecretString> readTextFile(const std::string &path);

}  // namespace hearthcore::csv
