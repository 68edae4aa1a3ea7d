#include "Hearthcore/Core/ProcessLink/LinkModels.h"

#include <mutex>

#include "Hearthcore/Core/Model/ModelClasses.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"

namespace hearthcore::link {

namespace {

using archive::KeyedDecoder;
using archive::KeyedEncoder;
using archive::Value;

std::optional<int64_t> integer(const KeyedDecoder &coder, const char *key) {
    const Value *v = coder.decodePropertyList(key);
    if (v == nullptr) return std::nullopt;
    if (const int64_t *i = v->get<int64_t>()) return *i;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<archive::Codable> AppCommand::decode(KeyedDecoder &coder) {
    auto type = integer(coder, "commandType");
    if (!type || (*type != 0 && *type != 1)) {
        coder.failWith("\"commandType\" is missing or not a command type");
        return nullptr;
    }
    std::shared_ptr<const archive::Codable> param;
    if (*type == 1 && coder.containsValue("param")) {
        param = coder.decodeObject("param", vaultItemClasses());
        if (coder.failed()) return nullptr;
    }
    return std::make_shared<AppCommand>(static_cast<AppCommandType>(*type), std::move(param));
}

void AppCommand::encode(KeyedEncoder &coder) const {
    coder.encode("commandType", static_cast<int64_t>(commandType_));
    if (param_) coder.encodeObject("param", param_);
}

void registerLinkClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerModelClasses();
        registerSearchResultClasses();
        archive::registerClass(AppCommand::kClassName, &AppCommand::decode);
        UnimportedItem::registerClass();
        Achievement::registerArchiveClass();
        registerInAppMessageArchiveClasses();
    });
}

}  // namespace hearthcore::link
