// What the command processor's files share of a message: the readers of its JSON, and one message as the commands
// read it.
#pragma once

#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "QuenlockHelper/Bridge/ExtensionCommandProcessor.h"

namespace quenlockhelper::bridge {

namespace extensionmessage {

using hearthcore::Json;

inline const Json *member(const Json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

inline std::optional<double> number(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

inline std::optional<std::string> text(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A rectangle of "left", "top", "width" and "height"; a number that is missing counts as 0.
inline std::optional<hearthcore::ScreenRect> rectFromObject(const Json *object) {
    if (!object || !object->is_object()) return std::nullopt;
    return hearthcore::ScreenRect{{number(*object, "left").value_or(0), number(*object, "top").value_or(0)},
                                  {number(*object, "width").value_or(0), number(*object, "height").value_or(0)}};
}

// Frees a secret text at once (its memory is wiped as it goes).
inline void release(hearthcore::SecretString &text) {
    hearthcore::SecretString().swap(text);
}

}  // namespace extensionmessage

// One message as the commands read it.
struct BrowserAgent::Parsed {
    BrowserConnection connection;
    hearthcore::Json json;
    std::string requestId;
    CommandType command;
    std::string commandName;
    hearthcore::ScreenRect window;
    hearthcore::Browser browser = hearthcore::Browser::chrome;
    const hearthcore::Json *param() const { return extensionmessage::member(json, "param"); }
    ~Parsed() { hearthcore::JsonHelpers::wipeTexts(json); }
};

}  // namespace quenlockhelper::bridge
