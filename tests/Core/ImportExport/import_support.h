// The import tests' fixture: the real item factory over fake encryption and a fake vault store, and files in a
// fresh folder.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "Hearthcore/Core/ImportExport/UnimportedItem.h"
#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"
#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"
#include "Hearthcore/Core/Items/VaultItemFactoryServiceImpl.h"
#include "tests/Core/Items/fake_vault_store.h"
#include "tests/Core/Items/items_support.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_encryption_service.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/test_pki.h"

namespace hearthcore::testing {

struct ImportFixture {
    std::shared_ptr<fakes::FakeEncryptionService> encryption = std::make_shared<fakes::FakeEncryptionService>();
    std::shared_ptr<fakes::FakeVaultStore> store = std::make_shared<fakes::FakeVaultStore>();
    std::shared_ptr<LoginItemServiceImpl> logins =
        std::make_shared<LoginItemServiceImpl>(std::make_shared<fakes::FakeHostResolver>(), encryption);
    std::shared_ptr<CreditCardItemServiceImpl> cards = std::make_shared<CreditCardItemServiceImpl>(encryption);
    std::shared_ptr<NoteItemServiceImpl> notes = std::make_shared<NoteItemServiceImpl>(encryption);
    std::shared_ptr<VaultItemFactoryServiceImpl> factory =
        std::make_shared<VaultItemFactoryServiceImpl>(store, logins, cards, notes);
    std::shared_ptr<FakeAccountService> account = std::make_shared<FakeAccountService>();
    testsupport::TempDir dir;

    std::string write(const std::string &name, const std::string &bytes) const {
        std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The decrypted content of a created item.
    Json contentOf(const VaultItem &item) const {
        return openText(*encryption, item.content()->content(), item.keyGenerator());
    }
};

}  // namespace hearthcore::testing
