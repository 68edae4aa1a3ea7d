// Request serializers (query, form, multipart and JSON bodies) and response serializers (text and JSON).
// Unsupported uses are programming errors and throw std::invalid_argument with the message given below.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MWHTTP/Export.h"
#include "MWHTTP/Types.h"

namespace mwhttp {

inline constexpr const char *kMultipartFormBoundary = "MWHTTPMultipartFormBoundary";
inline constexpr const char *kMultipartLineEnd = "\r\n";
inline constexpr const char *kMultipartDefaultFileName = "MWHTTPUserFile";

// Text encodings a serializer can be set to. Only UTF-8 is spoken.
enum : unsigned { kUTF8StringEncoding = 4 };

// Reads a JSON text; a bare literal at the top level is accepted. Nesting deeper than `kJSONMaximumNestingDepth`
// is refused with `kJSONErrorNestingTooDeep`; other faults carry the parser's own identifier.
MWHTTP_EXPORT std::optional<nlohmann::json> readJSON(const std::uint8_t *bytes, size_t size,
                                                     std::optional<Error> &error);

// True when the JSON text opens more than `limit` arrays and objects inside one another (texts are skipped).
MWHTTP_EXPORT bool jsonNestingExceeds(const std::uint8_t *bytes, size_t size, int limit);

class MWHTTP_EXPORT MWURLRequestSerialization {
public:
    virtual ~MWURLRequestSerialization() = default;
    virtual std::optional<URLRequest> requestWithURL(const std::string &url, const std::string &method,
                                                     const std::optional<Parameters> &parameters,
                                                     const std::optional<HeaderFields> &headers,
                                                     std::optional<Error> &error) const = 0;
};

class MWHTTP_EXPORT MWURLResponseSerialization {
public:
    virtual ~MWURLResponseSerialization() = default;
    virtual std::optional<ResponseObject> serializedResponseFromURLResponse(
        const std::optional<HTTPURLResponse> &response, const Data &data, std::optional<Error> &error) const = 0;
};

// Parameters as a query string (GET), a form body or a multipart body (POST).
class MWHTTP_EXPORT MWHTTPRequestSerializer : public MWURLRequestSerialization {
public:
    static std::shared_ptr<MWHTTPRequestSerializer> serializer();

    unsigned stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(unsigned encoding) { stringEncoding_ = encoding; }

    std::optional<URLRequest> requestWithURL(const std::string &url, const std::string &method,
                                             const std::optional<Parameters> &parameters,
                                             const std::optional<HeaderFields> &headers,
                                             std::optional<Error> &error) const override;

    // Applies the headers (where the request has none of that name yet) and writes the parameters.
    virtual URLRequest serializedRequestFromRequest(URLRequest request, bool multipartRequest,
                                                    const std::optional<Parameters> &parameters,
                                                    const std::optional<HeaderFields> &headers,
                                                    std::optional<Error> &error) const;

    // "key=value" pieces joined by "&": texts percent-escaped, numbers in decimal, other values dropped.
    static std::string parameterStringFromDictionary(const Parameters &dictionary);
    static std::string percentEscape(const std::string &text);

    void setupParametersForPOSTRequest(const Parameters &parameters, URLRequest &request) const;
    void setupParametersForMultiPartPOSTRequest(const Parameters &parameters, URLRequest &request) const;

    // The MIME type of a byte buffer, judged by its first byte.
    static std::string mimeTypeForData(const Data &data);
    // The MIME type for a file name's extension; "application/octet-stream" for one not known.
    static std::string mimeTypeForPathExtension(const std::string &extension);

protected:
    static void applyHeaders(URLRequest &request, const std::optional<HeaderFields> &headers);

private:
    unsigned stringEncoding_ = kUTF8StringEncoding;
};

// Parameters as a pretty-printed JSON body (POST only).
class MWHTTP_EXPORT MWJSONRequestSerializer : public MWHTTPRequestSerializer {
public:
    static std::shared_ptr<MWJSONRequestSerializer> serializer();

    URLRequest serializedRequestFromRequest(URLRequest request, bool multipartRequest,
                                            const std::optional<Parameters> &parameters,
                                            const std::optional<HeaderFields> &headers,
                                            std::optional<Error> &error) const override;

    void setupParametersForJSONRequest(const Parameters &parameters, URLRequest &request) const;
};

// A body as UTF-8 text.
class MWHTTP_EXPORT MWHTTPResponseSerializer : public MWURLResponseSerialization {
public:
    MWHTTPResponseSerializer();
    static std::shared_ptr<MWHTTPResponseSerializer> serializer();

    const std::vector<std::string> &MIMETypes() const { return MIMETypes_; }
    void setMIMETypes(std::vector<std::string> types) { MIMETypes_ = std::move(types); }
    unsigned stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(unsigned encoding) { stringEncoding_ = encoding; }

    std::optional<ResponseObject> serializedResponseFromURLResponse(const std::optional<HTTPURLResponse> &response,
                                                                    const Data &data,
                                                                    std::optional<Error> &error) const override;

private:
    std::vector<std::string> MIMETypes_;
    unsigned stringEncoding_ = kUTF8StringEncoding;
};

// A body as JSON; a bare literal at the top level is accepted.
class MWHTTP_EXPORT MWJSONResponseSerializer : public MWHTTPResponseSerializer {
public:
    MWJSONResponseSerializer();
    static std::shared_ptr<MWJSONResponseSerializer> serializer();

    std::optional<ResponseObject> serializedResponseFromURLResponse(const std::optional<HTTPURLResponse> &response,
                                                                    const Data &data,
                                                                    std::optional<Error> &error) const override;
};

}  // namespace mwhttp
