// The account session's reply reader. Every reply of the encrypted calls is a flat object of Base64 texts
// ({"ciphertext":"…","nonce":"…"}), which can reach a megabyte for a long list; such an object is read in one
// pass with each text copied once, where the general parser builds every text character by character. Any other
// body goes to the general JSON reader, so what a caller receives is the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "Hearthcore/Core/Foundation/Export.h"
#include "MWHTTP/Serialization.h"

namespace hearthcore {

// The object, when the text is one object whose members are all texts of printable ASCII without escapes, each name
// once; nothing otherwise (the text may still be JSON of another form).
HEARTHCORE_EXPORT std::optional<nlohmann::json> readFlatTextObject(const std::uint8_t *bytes, std::size_t size);

class HEARTHCORE_EXPORT EnvelopeReplySerializer final : public mwhttp::MWJSONResponseSerializer {
public:
    static std::shared_ptr<EnvelopeReplySerializer> serializer() { return std::make_shared<EnvelopeReplySerializer>(); }

    std::optional<mwhttp::ResponseObject> serializedResponseFromURLResponse(
        const std::optional<mwhttp::HTTPURLResponse> &response, const mwhttp::Data &data,
        std::optional<mwhttp::Error> &error) const override;
};

}  // namespace hearthcore
