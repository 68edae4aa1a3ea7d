#include "Quenlock/Link/ImportExportProxies.h"

#include <cctype>
#include <string>
#include <utility>

#include "Hearthcore/Core/ImportExport/UnimportedItem.h"
#include "Hearthcore/Core/Model/VaultItem.h"
#include "Quenlock/Link/ProxySupport.h"

namespace quenlock {

using hearthcore::ExecutionContext;
using hearthcore::Future;
using hearthcore::UnimportedItem;
using hearthcore::UnimportedItemPtr;
using hearthcore::VaultItem;
using hearthcore::VaultItemPtr;
using hearthcore::archive::Value;
using namespace proxy;

namespace {

using Imported = std::optional<std::vector<VaultItemPtr>>;

Future<Imported> imported(const Future<hearthcore::link::Values> &reply) {
    return requiredObjects<VaultItem>(reply, "items")
        .map(ExecutionContext::immediate(), [](const std::vector<VaultItemPtr> &items) { return Imported(items); });
}

// The path of a file URL, or the text as it is.
std::string filePath(const std::string &target) {
    constexpr std::string_view scheme = "file://";
    if (target.rfind(scheme, 0) != 0) return target;
    std::string out;
    const std::string rest = target.substr(scheme.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

}  // namespace

template <class Service>
Future<std::vector<UnimportedItemPtr>> AppImportService<Service>::getUnimportedItems(const std::any &argument) {
    const auto *text = std::any_cast<std::string>(&argument);
    return objectsOrEmpty<UnimportedItem>(agent_->call(messages_.getUnimportedItems, {text ? Value(*text) : Value()}));
}

template <class Service>
Future<Imported> AppImportService<Service>::importItems(const std::vector<UnimportedItemPtr> &rows) {
    return imported(agent_->call(messages_.importItems, {objects(rows)}));
}

template class AppImportService<hearthcore::CsvImportService>;
template class AppImportService<hearthcore::ChromeImportService>;
template class AppImportService<hearthcore::KeychainImportService>;

AppCsvImportService::AppCsvImportService(std::shared_ptr<AgentTransport> agent)
    : AppImportService(std::move(agent), {"getCsvUnimportedItems:reply:", "importCsvItems:reply:"}) {}

Future<Imported> AppCsvImportService::importItems(const std::string &path) {
    return imported(agent_->call("importCsvItemsFromPath:reply:", {Value(path)}));
}

AppChromeImportService::AppChromeImportService(std::shared_ptr<AgentTransport> agent)
    : AppImportService(std::move(agent), {"getChromeUnimportedItems:reply:", "importChromeItems:reply:"}) {}

AppKeychainImportService::AppKeychainImportService(std::shared_ptr<AgentTransport> agent)
    : AppImportService(std::move(agent), {"getKeychainUnimportedItems:reply:", "importKeychainItems:reply:"}) {}

Future<std::string> AppExportService::exportToFilePath(const std::string &target) {
    return textOrEmpty(agent_->call("export::", {Value(filePath(target))}));
}

void AppExportService::cancelExport() {
    agent_->send("cancelExport", {});
}

Future<std::string> AppItemSharingService::shareItem(const std::shared_ptr<VaultItem> &item, bool destroyOnView) {
    return requiredText(agent_->call("shareItem:destroyOnView::", {object(item), destroyOnView}), "share link");
}

}  // namespace quenlock
