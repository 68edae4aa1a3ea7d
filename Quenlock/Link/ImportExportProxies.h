// The app's importers, its export and its item sharing over the helper, which reads the sources, writes the
// file and talks to the web service. Made once, like the other proxies.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Core/ImportExport/KeychainImportService.h"
#include "Hearthcore/Core/Items/ItemSharingService.h"
#include "Quenlock/Link/AgentTransport.h"

namespace quenlock {

// The messages one importer speaks.
struct ImporterMessages {
    const char *getUnimportedItems;
    const char *importItems;
};

// An importer over the helper. The source argument crosses as it is when it is a text (the CSV importer's
// path) and as none otherwise.
template <class Service>
class AppImportService : public Service {
public:
    AppImportService(std::shared_ptr<AgentTransport> agent, ImporterMessages messages)
        : agent_(std::move(agent)), messages_(messages) {}
    using Service::getUnimportedItems;
    hearthcore::Future<std::vector<hearthcore::UnimportedItemPtr>> getUnimportedItems(
        const std::any &argument) override;
    hearthcore::Future<std::optional<std::vector<hearthcore::VaultItemPtr>>> importItems(
        const std::vector<hearthcore::UnimportedItemPtr> &rows) override;

protected:
    std::shared_ptr<AgentTransport> agent_;
    ImporterMessages messages_;
};

class AppCsvImportService final : public AppImportService<hearthcore::CsvImportService> {
public:
    explicit AppCsvImportService(std::shared_ptr<AgentTransport> agent);
    using AppImportService<hearthcore::CsvImportService>::importItems;
    // Imports every row of the file at `path`, read by the helper.
    hearthcore::Future<std::optional<std::vector<hearthcore::VaultItemPtr>>> importItems(
        const std::string &path) override;
};

class AppChromeImportService final : public AppImportService<hearthcore::ChromeImportService> {
public:
    explicit AppChromeImportService(std::shared_ptr<AgentTransport> agent);
};

class AppKeychainImportService final : public AppImportService<hearthcore::KeychainImportService> {
public:
    explicit AppKeychainImportService(std::shared_ptr<AgentTransport> agent);
};

class AppExportService final : public hearthcore::ExportService {
public:
    explicit AppExportService(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    // Sends the file's path (a file URL's text is turned into its path first): the helper writes only to a
    // path. The value is the path of the file the helper wrote.
    hearthcore::Future<std::string> exportToFilePath(const std::string &target) override;
    void cancelExport() override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

class AppItemSharingService final : public hearthcore::ItemSharingService {
public:
    explicit AppItemSharingService(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<std::string> shareItem(const std::shared_ptr<hearthcore::VaultItem> &item,
                                              bool destroyOnView) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

}  // namespace quenlock
