#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"

namespace hearthcore {

// Built with std::make_shared: its continuations hold the service.
class HEARTHCORE_EXPORT HostResolverSyncServiceImpl final
    : public HostResolverSyncService,
      public std::enable_shared_from_this<HostResolverSyncServiceImpl> {
public:
    // The file name of the downloaded list in the product folder.
    static constexpr const char *kFileName = "psl.dat";
    // A list file larger than this is not read (it is taken as damaged and downloaded again): the largest list
    // the client downloads, so a list it takes can always be read back.
    static constexpr std::uintmax_t kMaxFileSize = ApiClientServiceImpl::kMaxPublicSuffixListBytes;

    struct Environment {
        // The folder of the list file; empty: Utils::getApplicationSupportDir().
        std::filesystem::path directory;
        // The current time; empty: the system clock.
        std::function<Date()> now;
    };

    HostResolverSyncServiceImpl(std::shared_ptr<ApiClientService> apiService,
                                std::shared_ptr<InternalVaultService> vaultService,
                                std::shared_ptr<HostResolverService> hostResolverService, Environment environment = {});

    Future<bool> shouldUpdatePSL() override;
    Future<Unit> syncDomains() override;
    Future<Unit> initializePSL() override;

    // Replaces the list file by `bytes` in one rename: a reader sees the old list or the new one, never a part.
    Future<Unit> writePSLFile(const std::vector<std::uint8_t> &bytes);
    std::filesystem::path listPath() const;

private:
    // Writes the bytes, then stores their checksum and the time of the download, then loads the file.
    Future<Unit> install(const std::vector<std::uint8_t> &bytes);
    Date now() const;

    std::shared_ptr<ApiClientService> apiService_;
    std::shared_ptr<InternalVaultService> vaultService_;
    std::shared_ptr<HostResolverService> hostResolverService_;
    Environment environment_;
};

}  // namespace hearthcore
