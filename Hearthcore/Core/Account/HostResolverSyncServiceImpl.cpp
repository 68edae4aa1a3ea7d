#include "Hearthcore/Core/Account/HostResolverSyncServiceImpl.h"

#include <system_error>

#include "Hearthcore/Core/Account/SyncFutures.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/StoredValueFiles.h"
#include "Hearthcore/Core/Platform/Utils.h"

namespace hearthcore {

namespace {

// The whole file, or nothing when it is missing, unreadable or larger than the bound.
std::optional<std::vector<std::uint8_t>> readList(const std::filesystem::path &path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > HostResolverSyncServiceImpl::kMaxFileSize) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (files::readFile(path, bytes) != 0 || bytes.size() > HostResolverSyncServiceImpl::kMaxFileSize)
        return std::nullopt;
    return bytes;
}

}  // namespace

HostResolverSyncService::~HostResolverSyncService() = default;

HostResolverSyncServiceImpl::HostResolverSyncServiceImpl(std::shared_ptr<ApiClientService> apiService,
                                                         std::shared_ptr<InternalVaultService> vaultService,
                                                         std::shared_ptr<HostResolverService> hostResolverService,
                                                         Environment environment)
    : apiService_(std::move(apiService)),
      vaultService_(std::move(vaultService)),
      hostResolverService_(std::move(hostResolverService)),
      environment_(std::move(environment)) {}

Date HostResolverSyncServiceImpl::now() const {
    return environment_.now ? environment_.now() : Date(std::chrono::system_clock::now());
}

std::filesystem::path HostResolverSyncServiceImpl::listPath() const {
    std::filesystem::path folder = environment_.directory.empty()
                                       ? std::filesystem::path(Utils::getApplicationSupportDir())
                                       : environment_.directory;
    return (folder / kFileName).lexically_normal();
}

Future<bool> HostResolverSyncServiceImpl::shouldUpdatePSL() {
    // The three reads run side by side; a failure is reported in the order web date, stored date, checksum.
    Future<Date> webDate = apiService_->getPublicSuffixListLastModified();
    Future<std::optional<Date>> storedDate = vaultService_->getLastModifiedPSLDate();
    Future<std::optional<std::string>> checksum = vaultService_->getPSLCheckSum();
    const std::filesystem::path path = listPath();
    return webDate.flatMap(syncfutures::background(), [storedDate, checksum, path](const Date &web) {
        return storedDate.flatMap(syncfutures::background(), [checksum, path, web](const std::optional<Date> &date) {
            return checksum.map(syncfutures::background(), [path, web, date](const std::optional<std::string> &sum) {
                if (!date || !sum) {
                    QL_LOG_WARNING("no local modified date or no checksum stored locally");
                    return true;
                }
                std::optional<std::vector<std::uint8_t>> bytes = readList(path);
                if (!bytes || *date < web || sha1(*bytes) != *sum) {
                    QL_LOG_DEBUG(
                        "either mozilla has a new list, or we couldn't find open current PSL file, or checksum didn't "
                        "match");
                    return true;
                }
                return false;
            });
        });
    });
}

Future<Unit> HostResolverSyncServiceImpl::writePSLFile(const std::vector<std::uint8_t> &bytes) {
    const std::filesystem::path path = listPath();
    if (files::ensureFolder(path.parent_path(), false) != 0 || files::replaceFile(path, bytes) != 0) {
        QL_LOG_ERROR("couldn't write the public suffix list to {}", path.string());
        return Future<Unit>::failed(SharedError::generalError(std::string("couldn't write the public suffix list")));
    }
    return Future<Unit>::succeeded(Unit{});
}

Future<Unit> HostResolverSyncServiceImpl::install(const std::vector<std::uint8_t> &bytes) {
    const std::string checksum = sha1(bytes);
    // The checksum and date describe the file on disk: they are stored only once it has been written, so a
    // failed write leaves the old values, which the next check finds different from the file.
    auto vault = vaultService_;
    auto resolver = hostResolverService_;
    const Date downloaded = now();
    const std::string path = listPath().string();
    return writePSLFile(bytes)
        .flatMap(syncfutures::background(),
                 [vault, checksum, downloaded](const Unit &) {
                     Future<Unit> sum = vault->setPSLCheckSum(checksum);
                     Future<Unit> date = vault->updateLastModifiedPSLDate(downloaded);
                     return syncfutures::inOrder(std::vector<Future<Unit>>{sum, date})
                         .map(ExecutionContext::immediate(), [](const std::vector<Unit> &) { return Unit{}; });
                 })
        .map(syncfutures::background(), [resolver, path](const Unit &) {
            Queue::background()->async([resolver, path] {
                if (!resolver->setPublicSuffixList(path)) {
                    QL_LOG_WARNING("failed setting PSL list - setting default");
                    resolver->setPublicSuffixListDefault();
                }
            });
            return Unit{};
        });
}

Future<Unit> HostResolverSyncServiceImpl::syncDomains() {
    auto self = shared_from_this();
    return apiService_->getPublicSuffixList().flatMap(
        syncfutures::background(), [self](const std::vector<std::uint8_t> &bytes) { return self->install(bytes); });
}

Future<Unit> HostResolverSyncServiceImpl::initializePSL() {
    auto self = shared_from_this();
    return shouldUpdatePSL().flatMap(syncfutures::background(), [self](bool update) {
        if (!update && self->hostResolverService_->setPublicSuffixList(self->listPath().string()))
            return Future<Unit>::succeeded(Unit{});
        return self->syncDomains();
    });
}

}  // namespace hearthcore
