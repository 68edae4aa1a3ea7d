#include "MWHTTP/Serialization.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace mwhttp {

namespace {

bool needsEscape(unsigned char c) {
    static constexpr std::string_view kEscaped = ":/=,!$&'()*+;[]@#?^%\"`<>{}\\|~ ";
    return c >= 0x80 || kEscaped.find(static_cast<char>(c)) != std::string_view::npos;
}

// The decimal text of a number value, as a form or multipart part writes it; none for other values.
std::optional<std::string> numberText(const Parameters &value) {
    if (value.is_boolean()) return std::string(value.get<bool>() ? "1" : "0");
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

const Data &binaryBytes(const Parameters &value) {
    return value.get_binary();
}

void append(Data &body, std::string_view text) {
    body.insert(body.end(), text.begin(), text.end());
}

// A value the JSON writer cannot write: a byte buffer, a file, or a number that is not finite.
bool writable(const Parameters &value) {
    if (value.is_binary()) return false;
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto &element : value) {
            if (!writable(element)) return false;
        }
    }
    return true;
}

bool validUTF8(const Data &bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        unsigned char c = bytes[i];
        size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= n || (bytes[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

bool jsonNestingExceeds(const std::uint8_t *bytes, size_t size, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const std::uint8_t c = bytes[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::optional<nlohmann::json> readJSON(const std::uint8_t *bytes, size_t size, std::optional<Error> &error) {
    if (jsonNestingExceeds(bytes, size, kJSONMaximumNestingDepth)) {
        error = Error{kJSONErrorDomain, kJSONErrorNestingTooDeep,
                      "JSON nested deeper than " + std::to_string(kJSONMaximumNestingDepth) + " levels"};
        return std::nullopt;
    }
    try {
        return nlohmann::json::parse(bytes, bytes + size);
    } catch (const nlohmann::json::exception &e) {  // syntax errors and numbers out of range alike
        error = Error{kJSONErrorDomain, e.id, e.what()};
        return std::nullopt;
    }
}

// ---- MWHTTPRequestSerializer ----

std::shared_ptr<MWHTTPRequestSerializer> MWHTTPRequestSerializer::serializer() {
    return std::make_shared<MWHTTPRequestSerializer>();
}

std::optional<URLRequest> MWHTTPRequestSerializer::requestWithURL(const std::string &url, const std::string &method,
                                                                  const std::optional<Parameters> &parameters,
                                                                  const std::optional<HeaderFields> &headers,
                                                                  std::optional<Error> &error) const {
    URLRequest request;
    request.url = url;
    request.httpMethod = method;
    bool multipart = false;
    if (parameters && parameters->is_object()) {
        for (const auto &item : parameters->items()) {
            if (item.value().is_binary()) multipart = true;
        }
    }
    URLRequest result = serializedRequestFromRequest(std::move(request), multipart, parameters, headers, error);
    result.httpShouldHandleCookies = false;
    return result;
}

void MWHTTPRequestSerializer::applyHeaders(URLRequest &request, const std::optional<HeaderFields> &headers) {
    if (!headers) return;
    for (const auto &[name, value] : *headers) {
        if (!request.valueForHTTPHeaderField(name)) request.setValueForHTTPHeaderField(value, name);
    }
}

URLRequest MWHTTPRequestSerializer::serializedRequestFromRequest(URLRequest request, bool multipartRequest,
                                                                 const std::optional<Parameters> &parameters,
                                                                 const std::optional<HeaderFields> &headers,
                                                                 std::optional<Error> & /*error*/) const {
    applyHeaders(request, headers);
    if (!parameters) return request;
    if (request.httpMethod == "POST") {
        if (!parameters->is_object()) {
            throw std::invalid_argument("POST parameters must be provided as NSDictionary.");
        }
        if (multipartRequest) {
            setupParametersForMultiPartPOSTRequest(*parameters, request);
        } else {
            setupParametersForPOSTRequest(*parameters, request);
        }
    } else if (request.httpMethod == "GET") {
        if (!parameters->is_object()) throw std::invalid_argument("GET parameters must be provided as NSDictionary.");
        if (!parameters->empty()) request.url += "?" + parameterStringFromDictionary(*parameters);
    } else {
        throw std::invalid_argument("Content type " + request.httpMethod + " is currently unimplemented in MWHTTP");
    }
    return request;
}

std::string MWHTTPRequestSerializer::percentEscape(const std::string &text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string MWHTTPRequestSerializer::parameterStringFromDictionary(const Parameters &dictionary) {
    std::string out;
    if (!dictionary.is_object()) return out;
    bool first = true;
    for (const auto &item : dictionary.items()) {
        std::string piece;
        if (item.value().is_string()) {
            piece = item.key() + "=" + percentEscape(item.value().get<std::string>());
        } else if (auto number = numberText(item.value())) {
            piece = item.key() + "=" + *number;
        } else {
            continue;
        }
        if (!first) out += "&";
        out += piece;
        first = false;
    }
    return out;
}

void MWHTTPRequestSerializer::setupParametersForPOSTRequest(const Parameters &parameters, URLRequest &request) const {
    request.httpBody = dataFromString(parameterStringFromDictionary(parameters));
    request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
}

std::string MWHTTPRequestSerializer::mimeTypeForData(const Data &data) {
    if (data.empty()) return "application/octet-stream";
    switch (data[0]) {
        case 0xFF:
            return "image/jpeg";
        case 0x89:
            return "image/png";
        case 0x47:
            return "image/gif";
        case 0x49:
        case 0x4D:
            return "image/tiff";
        case 0x25:
            return "application/pdf";
        case 0x46:
            return "text/plain";
        case 0x50:
            return "application/zip";
        default:
            return "application/octet-stream";
    }
}

std::string MWHTTPRequestSerializer::mimeTypeForPathExtension(const std::string &extension) {
    static const std::map<std::string, std::string, CaseInsensitiveLess> kTypes = {
        {"txt", "text/plain"},        {"text", "text/plain"},     {"log", "text/plain"},
        {"html", "text/html"},        {"htm", "text/html"},       {"csv", "text/csv"},
        {"json", "application/json"}, {"xml", "application/xml"}, {"pdf", "application/pdf"},
        {"zip", "application/zip"},   {"gz", "application/gzip"}, {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
        {"tif", "image/tiff"},        {"tiff", "image/tiff"},     {"mp4", "video/mp4"},
    };
    auto it = kTypes.find(extension);
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

void MWHTTPRequestSerializer::setupParametersForMultiPartPOSTRequest(const Parameters &parameters,
                                                                     URLRequest &request) const {
    const std::string boundary = kMultipartFormBoundary;
    const std::string crlf = kMultipartLineEnd;
    request.setValueForHTTPHeaderField("multipart/form-data; boundary=" + boundary, "Content-Type");

    std::vector<Data> parts;
    for (const auto &item : parameters.items()) {
        const Parameters &value = item.value();
        Data part;
        std::optional<std::string> text;
        if (value.is_string()) {
            text = value.get<std::string>();
        } else {
            text = numberText(value);
        }
        if (text) {
            append(part, "Content-Disposition: form-data; name=\"" + item.key() + "\"" + crlf + crlf + *text);
            parts.push_back(std::move(part));
            continue;
        }
        if (!value.is_binary()) continue;  // arrays, objects and null have no multipart form

        std::string mimeType;
        std::string fileName;
        Data bytes;
        if (isFileParameter(value)) {
            const Data &pathBytes = binaryBytes(value);
            std::string path(pathBytes.begin(), pathBytes.end());
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            auto slash = path.find_last_of('/');
            fileName = slash == std::string::npos ? path : path.substr(slash + 1);
            auto dot = fileName.find_last_of('.');
            mimeType = mimeTypeForPathExtension(dot == std::string::npos ? std::string() : fileName.substr(dot + 1));
        } else {
            bytes = binaryBytes(value);
            mimeType = mimeTypeForData(bytes);
            fileName = kMultipartDefaultFileName;
            std::string subtype = mimeType.substr(mimeType.find('/') + 1);
            if (subtype != "octet-stream") fileName += "." + subtype;
        }
        append(part, "Content-Disposition: attachment; name=\"" + item.key() + "\"; filename=\"" + fileName + "\"" +
                         crlf + "Content-Type: " + mimeType + crlf + crlf);
        part.insert(part.end(), bytes.begin(), bytes.end());
        parts.push_back(std::move(part));
    }

    Data body;
    append(body, "--" + boundary + crlf);
    for (size_t i = 0; i < parts.size(); ++i) {
        body.insert(body.end(), parts[i].begin(), parts[i].end());
        if (i + 1 < parts.size()) append(body, crlf + "--" + boundary + crlf);
    }
    append(body, crlf + "--" + boundary + "--" + crlf);
    request.httpBody = std::move(body);
}

// ---- MWJSONRequestSerializer ----

std::shared_ptr<MWJSONRequestSerializer> MWJSONRequestSerializer::serializer() {
    return std::make_shared<MWJSONRequestSerializer>();
}

URLRequest MWJSONRequestSerializer::serializedRequestFromRequest(URLRequest request, bool /*multipartRequest*/,
                                                                 const std::optional<Parameters> &parameters,
                                                                 const std::optional<HeaderFields> &headers,
                                                                 std::optional<Error> & /*error*/) const {
    applyHeaders(request, headers);
    if (!parameters) return request;
    if (request.httpMethod != "POST") {
        throw std::invalid_argument("Content type " + request.httpMethod + " is currently unimplemented in MWHTTP");
    }
    setupParametersForJSONRequest(*parameters, request);
    return request;
}

void MWJSONRequestSerializer::setupParametersForJSONRequest(const Parameters &parameters, URLRequest &request) const {
    std::string text;
    std::string failure;
    if (!writable(parameters)) {
        failure = "a value has no JSON form";
    } else {
        try {
            text = parameters.dump(2);
        } catch (const nlohmann::json::exception &e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "JSON Serialization error: %s\n", failure.c_str());
        return;
    }
    request.httpBody = dataFromString(text);
    request.setValueForHTTPHeaderField("application/json", "Accept");
    request.setValueForHTTPHeaderField("application/json", "Content-Type");
    request.setValueForHTTPHeaderField(std::to_string(text.size()), "Content-Length");
}

// ---- Response serializers ----

MWHTTPResponseSerializer::MWHTTPResponseSerializer() : MIMETypes_{"text/html", "text/plain"} {}

std::shared_ptr<MWHTTPResponseSerializer> MWHTTPResponseSerializer::serializer() {
    return std::make_shared<MWHTTPResponseSerializer>();
}

std::optional<ResponseObject> MWHTTPResponseSerializer::serializedResponseFromURLResponse(
    const std::optional<HTTPURLResponse> & /*response*/, const Data &data, std::optional<Error> & /*error*/) const {
    if (!validUTF8(data)) return std::nullopt;
    return ResponseObject(std::string(data.begin(), data.end()));
}

MWJSONResponseSerializer::MWJSONResponseSerializer() {
    setMIMETypes({"application/json"});
}

std::shared_ptr<MWJSONResponseSerializer> MWJSONResponseSerializer::serializer() {
    return std::make_shared<MWJSONResponseSerializer>();
}

std::optional<ResponseObject> MWJSONResponseSerializer::serializedResponseFromURLResponse(
    const std::optional<HTTPURLResponse> & /*response*/, const Data &data, std::optional<Error> &error) const {
    auto value = readJSON(data.data(), data.size(), error);
    if (!value) return std::nullopt;
    return ResponseObject(std::move(*value));
}

}  // namespace mwhttp
