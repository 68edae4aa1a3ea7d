// The persistence service over an in-memory keychain and preference suites in a private folder: the status
// mappings, one-step replacement, encrypted values, dictionaries, and the preference name spaces.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"
#include "tests/Core/Storage/storage_support.h"

using namespace hearthcore;
using namespace storagetest;

namespace {

template <class T>
std::optional<PersistenceError> failure(const Result<T> &result) {
    if (!result.hasError()) return std::nullopt;
    return result.error().template area<PersistenceError>();
}

template <class T>
bool failedWithEncryptionError(const Result<T> &result) {
    return result.hasError() && result.error().isExactly(SharedError::encryptionError(EncryptionError::other));
}

std::string textOf(const Result<SecretString> &secret) {
    return secret.hasError() ? std::string("<failed>") : std::string(secret.value().data(), secret.value().size());
}

bool containsText(const KeychainBytes &bytes, const std::string &text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class PersistenceServiceTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    LogCapture logs;
    std::shared_ptr<FakeKeychainBackend> backend = std::make_shared<FakeKeychainBackend>();
    std::shared_ptr<FakeEncryptionService> encryption = std::make_shared<FakeEncryptionService>();
    PersistenceServiceImpl service{encryption, std::make_shared<KeychainWrapper>(backend), sharedSuite(folder.path()),
                                   standardSuite(folder.path())};
};

const Json kKeypair =
    Json::parse(R"({"public_key":"cHVi","encrypted_private_key":{"ciphertext":"Yw==","nonce":"bg=="}})");

// --- Keychain ---

TEST_F(PersistenceServiceTest, WriteAndDeleteFailuresMapByStatusWithOneWarningCarryingKeyAndCode) {
    struct Case {
        KeychainStatus status;
        PersistenceError expected;
    };
    const std::vector<Case> cases = {
        {KeychainStatus::authFailed, PersistenceError::keychainError},
        {KeychainStatus::missingEntitlement, PersistenceError::persistFailed},  // not stored: never a success
        {KeychainStatus::interactionNotAllowed, PersistenceError::persistFailed},
        {KeychainStatus::ioError, PersistenceError::persistFailed},
        {static_cast<KeychainStatus>(-50), PersistenceError::persistFailed},
    };
    for (const Case &c : cases) {
        const std::string code = std::to_string(keychainStatusCode(c.status));
        SCOPED_TRACE(code);
        backend->storeStatus = c.status;
        logs.clear();
        EXPECT_EQ(failure(service.persist("account_email", "a@example.com", false)), c.expected);
        EXPECT_NE(logs.text().find("warning failed persisting keychain key: account_email, with error code: " + code),
                  std::string::npos)
            << logs.text();
        EXPECT_EQ(logs.text().find("a@example.com"), std::string::npos) << "the value must not be logged";
        EXPECT_EQ(logs.text().find("errSecMissingEntitlement") != std::string::npos,
                  c.status == KeychainStatus::missingEntitlement);
        EXPECT_EQ(failure(service.persist("account_keypair", kKeypair)), c.expected);
        EXPECT_EQ(failure(service.persist("transport_key", "key", true)), c.expected);
        backend->storeStatus.reset();

        backend->removeStatus = c.status;
        EXPECT_EQ(failure(service.deleteValue("account_email")), c.expected);
        backend->removeStatus.reset();
    }
    EXPECT_TRUE(backend->items.empty());
}

// A missing item is told as information (it is the normal answer before an account exists); every other
// failure is a warning with its status.
TEST_F(PersistenceServiceTest, ReadFailuresMapByStatusAndALockedKeychainIsNeverNotFound) {
    struct Case {
        KeychainStatus status;
        PersistenceError expected;
        bool missing = false;
    };
    const std::vector<Case> cases = {
        {KeychainStatus::authFailed, PersistenceError::keychainError},
        {KeychainStatus::interactionNotAllowed, PersistenceError::keychainInteractionNotAllowed},
        {KeychainStatus::itemNotFound, PersistenceError::keyNotFound, true},
        {KeychainStatus::ioError, PersistenceError::keychainError},
        {KeychainStatus::missingEntitlement, PersistenceError::keychainError},
        {static_cast<KeychainStatus>(-50), PersistenceError::keychainError},
    };
    ASSERT_TRUE(service.persist("account_keypair", kKeypair).isSuccess());
    for (const Case &c : cases) {
        const std::string code = std::to_string(keychainStatusCode(c.status));
        SCOPED_TRACE(code);
        backend->loadStatus = c.status;
        logs.clear();
        EXPECT_EQ(failure(service.getString("account_keypair")), c.expected);
        const std::string line = c.missing ? "info no keychain item account_keypair"
                                           : "warning failed getting key: account_keypair, with error code: " + code;
        EXPECT_NE(logs.text().find(line), std::string::npos) << logs.text();
        if (c.missing) {
            EXPECT_EQ(logs.text().find("warning"), std::string::npos) << logs.text();
        }
        EXPECT_EQ(failure(service.getSecret("account_keypair", true)), c.expected);
        EXPECT_EQ(failure(service.getSecret("account_keypair", false)), c.expected);
        EXPECT_EQ(failure(service.getDictionary("account_keypair")), c.expected);
        EXPECT_EQ(failure(service.getData("account_keypair")), c.expected);
        EXPECT_FALSE(service.hasAccessibleValueInKeychain("account_keypair"));
    }
    backend->loadStatus.reset();
    EXPECT_EQ(service.getDictionary("account_keypair").value(), kKeypair);
}

TEST_F(PersistenceServiceTest, WritesReplaceInOneStepAndAFailedWriteKeepsTheOldValue) {
    ASSERT_TRUE(service.persist("account_cookie", "old cookie", false).isSuccess());
    ASSERT_TRUE(service.persist("account_cookie", "new cookie", false).isSuccess());
    EXPECT_EQ(service.getString("account_cookie").value(), "new cookie");

    backend->storeStatus = KeychainStatus::ioError;
    EXPECT_TRUE(service.persist("account_cookie", "lost cookie", false).hasError());
    EXPECT_TRUE(service.persist("account_cookie", kKeypair).hasError());
    EXPECT_TRUE(service.persist("account_cookie", "lost too", true).hasError());
    backend->storeStatus.reset();
    EXPECT_EQ(service.getString("account_cookie").value(), "new cookie");

    // No write ever removes the item ahead of the new value.
    for (const std::string &operation : backend->operations) EXPECT_NE(operation.rfind("remove", 0), 0u) << operation;

    // The empty key is an account name like any other.
    ASSERT_TRUE(service.persist("", "under no name", false).isSuccess());
    EXPECT_EQ(service.getString("").value(), "under no name");
}

// A secret kept in the clear (the database passphrase) reads as the same text in wiped memory, and bytes that are
// no UTF-8 text fail it as they fail a plain read: with the status of the successful read.
TEST_F(PersistenceServiceTest, APlainSecretReadsAsItsTextAndBytesThatAreNoTextFailIt) {
    ASSERT_TRUE(service.persist("FilePP", "file pass phrase ✓", false).isSuccess());
    EXPECT_EQ(textOf(service.getSecret("FilePP", false)), "file pass phrase ✓");
    EXPECT_EQ(failure(service.getSecret("account_pass", false)), PersistenceError::keyNotFound);

    const std::uint8_t notText[] = {'p', 0xff, 'w'};
    ASSERT_TRUE(service.persistData("FilePP", notText).isSuccess());
    logs.clear();
    EXPECT_EQ(failure(service.getSecret("FilePP", false)), PersistenceError::keychainError);
    EXPECT_EQ(failure(service.getString("FilePP")), PersistenceError::keychainError);
    EXPECT_NE(logs.text().find("failed getting key: FilePP, with error code: 0"), std::string::npos) << logs.text();
}

TEST_F(PersistenceServiceTest, EncryptedTextRoundTripsAndNeverReachesTheKeychainInTheClear) {
    const std::string secret = "transport kéy ✓";
    ASSERT_TRUE(service.persist("transport_key", secret, true).isSuccess());

    const KeychainBytes &stored = backend->items.at({"com.marrowind.quenlock", "transport_key"});
    EXPECT_FALSE(containsText(stored, secret));
    const Json sealed = service.getDictionary("transport_key").value();
    EXPECT_TRUE(sealed["ciphertext"].is_string());
    EXPECT_TRUE(sealed["nonce"].is_string());
    EXPECT_EQ(textOf(service.getSecret("transport_key", true)), secret);
    EXPECT_EQ(encryption->keyGenerators, (std::vector<std::string>{"", ""}));

    // A refused encryption stores nothing and leaves the old value as it was.
    encryption->failEncrypt = true;
    EXPECT_TRUE(failedWithEncryptionError(service.persist("transport_key", "replacement", true)));
    encryption->failEncrypt = false;
    EXPECT_EQ(textOf(service.getSecret("transport_key", true)), secret);

    encryption->failDecrypt = true;
    EXPECT_TRUE(failedWithEncryptionError(service.getSecret("transport_key", true)));
    encryption->failDecrypt = false;

    // A plain text does not unarchive to a dictionary: the status of the successful read, 0, is logged.
    ASSERT_TRUE(service.persist("account_email", "a@example.com", false).isSuccess());
    logs.clear();
    EXPECT_EQ(failure(service.getSecret("account_email", true)), PersistenceError::keychainError);
    EXPECT_NE(logs.text().find("failed getting key: account_email, with error code: 0"), std::string::npos);
}

TEST_F(PersistenceServiceTest, DictionariesKeepKeyOrderAndNumberKindsAndATextReplacesOne) {
    const Json dict = Json::parse(R"({"zeta":1,"alpha":2.0,"list":[1,"two",null,{"x":true}],"neg":-7})");
    ASSERT_TRUE(service.persist("account_keypair", dict).isSuccess());
    const Json back = service.getDictionary("account_keypair").value();
    EXPECT_EQ(back.dump(), dict.dump());  // same keys, same order, 2.0 still a floating-point number
    EXPECT_TRUE(service.hasAccessibleValueInKeychain("account_keypair"));
    EXPECT_FALSE(service.hasAccessibleValueInKeychain("account_pass"));

    ASSERT_TRUE(service.persist("account_keypair", "now a text", false).isSuccess());
    EXPECT_EQ(failure(service.getDictionary("account_keypair")), PersistenceError::keychainError);
    EXPECT_EQ(service.getString("account_keypair").value(), "now a text");

    // Only dictionaries are archived as such, and only with UTF-8 texts.
    EXPECT_EQ(failure(service.persist("account_keypair", Json::array({1, 2}))), PersistenceError::persistFailed);
    EXPECT_EQ(failure(service.persist("account_keypair", Json{{"k", std::string("\xff")}})),
              PersistenceError::persistFailed);
    EXPECT_EQ(service.getString("account_keypair").value(), "now a text");
}

TEST_F(PersistenceServiceTest, EncryptedPathsGoThroughOverridableOperations) {
    struct Recording : PersistenceServiceImpl {
        using PersistenceServiceImpl::persist;
        using PersistenceServiceImpl::PersistenceServiceImpl;
        Result<Unit> persist(const std::string &key, const Json &dict) override {
            dictWrites.push_back(key);
            return PersistenceServiceImpl::persist(key, dict);
        }
        Result<Json> getDictionary(const std::string &key) override {
            dictReads.push_back(key);
            return PersistenceServiceImpl::getDictionary(key);
        }
        std::vector<std::string> dictWrites, dictReads;
    };
    Recording recording(encryption, std::make_shared<KeychainWrapper>(backend), sharedSuite(folder.path()),
                        standardSuite(folder.path()));
    ASSERT_TRUE(recording.persist("transport_key", "k", true).isSuccess());
    EXPECT_EQ(textOf(recording.getSecret("transport_key", true)), "k");
    EXPECT_EQ(recording.dictWrites, std::vector<std::string>{"transport_key"});
    EXPECT_EQ(recording.dictReads, std::vector<std::string>{"transport_key"});
}

TEST_F(PersistenceServiceTest, DeletingAMissingItemSucceedsAndClearingTouchesOnlyTheService) {
    EXPECT_TRUE(service.deleteValue("account_pass").isSuccess());
    ASSERT_TRUE(service.persist("account_email", "a@example.com", false).isSuccess());
    ASSERT_TRUE(service.persist("FilePP", "passphrase", false).isSuccess());
    backend->items[{"other.service", "account_email"}] = KeychainBytes{1};

    EXPECT_TRUE(service.deleteValue("account_email").isSuccess());
    EXPECT_EQ(failure(service.getString("account_email")), PersistenceError::keyNotFound);

    EXPECT_TRUE(service.clearKeychain());
    EXPECT_EQ(failure(service.getString("FilePP")), PersistenceError::keyNotFound);
    EXPECT_EQ(backend->items.size(), 1u);
    EXPECT_TRUE(service.clearKeychain());  // nothing left is still a clear keychain

    backend->removeStatus = KeychainStatus::interactionNotAllowed;
    EXPECT_FALSE(service.clearKeychain());
}

// --- Preferences ---

TEST_F(PersistenceServiceTest, AValueOnlyInTheStandardSuiteMovesIntoTheSharedSuiteOnce) {
    PreferencesSuite standard = standardSuite(folder.path());
    PreferencesSuite shared = sharedSuite(folder.path());
    ASSERT_EQ(standard.set("groupNumberForABTesting", 3), PreferencesStatus::success);

    EXPECT_EQ(service.getFromDefaults(UserDefaultKey::groupNumberForABTesting).value(), PropertyList(3));
    EXPECT_EQ(standard.get("groupNumberForABTesting").status, PreferencesStatus::notFound);
    EXPECT_EQ(shared.get("groupNumberForABTesting").value, 3);

    // From now on the shared suite answers; a later value in the standard suite is left where it is.
    ASSERT_EQ(standard.set("groupNumberForABTesting", 9), PreferencesStatus::success);
    EXPECT_EQ(service.getFromDefaults(UserDefaultKey::groupNumberForABTesting).value(), PropertyList(3));
    EXPECT_EQ(standard.get("groupNumberForABTesting").value, 9);
}

TEST_F(PersistenceServiceTest, AnUnreadableSharedSuiteFailsAndKeepsTheStandardValue) {
    PreferencesSuite standard = standardSuite(folder.path());
    ASSERT_EQ(standard.set("deviceInitDate", "kept"), PreferencesStatus::success);
    // A folder where the suite's file belongs cannot be read or replaced, whoever runs the test.
    std::filesystem::create_directory(sharedSuite(folder.path()).file());

    EXPECT_EQ(failure(service.getFromDefaults(UserDefaultKey::deviceInitDate)), PersistenceError::persistFailed);
    EXPECT_EQ(failure(service.persistToDefaults(UserDefaultKey::deviceInitDate, PropertyList("new"))),
              PersistenceError::persistFailed);
    EXPECT_EQ(standard.get("deviceInitDate").value, "kept");
}

TEST_F(PersistenceServiceTest, AnUnreadableStandardSuiteFailsAReadTheSharedSuiteCannotAnswer) {
    PreferencesSuite shared = sharedSuite(folder.path());
    ASSERT_EQ(shared.set("lockVaultOnSleep", true), PreferencesStatus::success);
    std::filesystem::create_directory(standardSuite(folder.path()).file());

    // The shared suite answers for itself; a name it lacks may be in the standard suite, so that read fails
    // rather than reading as "not stored".
    EXPECT_EQ(service.getFromDefaults(UserDefaultKey::lockVaultOnSleep).value(), PropertyList(true));
    EXPECT_EQ(failure(service.getFromDefaults(UserDefaultKey::lockAfterAppWindowClosed)),
              PersistenceError::persistFailed);
    EXPECT_EQ(failure(service.getFromDefaults(UserDefaultKey::lockVaultAfterIdleTimeoutSeconds)),
              PersistenceError::persistFailed);
}

TEST_F(PersistenceServiceTest, RemovingAPreferenceRemovesItFromBothSuites) {
    PreferencesSuite standard = standardSuite(folder.path());
    for (const bool byAbsentValue : {true, false}) {
        SCOPED_TRACE(byAbsentValue ? "absent value" : "delete");
        ASSERT_TRUE(service.persistToDefaults(UserDefaultKey::softLogin, PropertyList(true)).isSuccess());
        ASSERT_EQ(standard.set("soft_login", false), PreferencesStatus::success);
        if (byAbsentValue) {
            ASSERT_TRUE(service.persistToDefaults(UserDefaultKey::softLogin, std::nullopt).isSuccess());
        } else {
            ASSERT_TRUE(service.deleteFromDefaults(UserDefaultKey::softLogin).isSuccess());
        }
        // Nothing comes back from the standard suite either.
        EXPECT_EQ(failure(service.getFromDefaults(UserDefaultKey::softLogin)), PersistenceError::keyNotFound);
    }
    EXPECT_TRUE(service.deleteFromDefaults(UserDefaultKey::softLogin).isSuccess());
}

TEST_F(PersistenceServiceTest, EveryStoredValueKeyRoundTripsUnderItsExactText) {
    for (UserDefaultKey key : allUserDefaultKeys()) {
        const std::string text(rawValue(key));
        ASSERT_TRUE(service.persistToDefaults(key, PropertyList("value of " + text)).isSuccess()) << text;
        ASSERT_TRUE(service.persist(text, "secret of " + text, false).isSuccess()) << text;
    }
    nlohmann::json stored;
    ASSERT_EQ(sharedSuite(folder.path()).all(stored), PreferencesStatus::success);
    EXPECT_EQ(stored.size(), allUserDefaultKeys().size());
    for (UserDefaultKey key : allUserDefaultKeys()) {
        const std::string text(rawValue(key));
        EXPECT_EQ(stored[text], "value of " + text);
        EXPECT_EQ(service.getFromDefaults(key).value(), PropertyList("value of " + text));
        EXPECT_EQ(backend->text(text), "secret of " + text);
        EXPECT_EQ(service.getString(text).value(), "secret of " + text);
    }
    EXPECT_EQ(stored["account_device_name"], "value of account_device_name");
    EXPECT_EQ(stored["Revealed-Achievements-Dict"], "value of Revealed-Achievements-Dict");
}

TEST_F(PersistenceServiceTest, NamesThatMissAKeyTextByALetterOrABlankAreNotItsValue) {
    PreferencesSuite shared = sharedSuite(folder.path());
    std::vector<std::string> nearMisses = {"revealedAchievementsDict", "accountDeviceName", ""};
    for (UserDefaultKey key : allUserDefaultKeys()) {
        std::string text(rawValue(key));
        std::string flipped = text;
        flipped[0] = std::isupper(static_cast<unsigned char>(text[0])) ? std::tolower(text[0]) : std::toupper(text[0]);
        nearMisses.insert(nearMisses.end(), {flipped, " " + text, text + " ", text + "\n"});
    }
    nlohmann::json suite = nlohmann::json::object();
    for (const std::string &name : nearMisses) {
        EXPECT_EQ(userDefaultKeyFromRawValue(name), std::nullopt) << '"' << name << '"';
        suite[name] = "near miss";
    }
    std::filesystem::create_directories(folder.path());
    std::ofstream(shared.file()) << suite.dump();
    for (UserDefaultKey key : allUserDefaultKeys())
        EXPECT_EQ(failure(service.getFromDefaults(key)), PersistenceError::keyNotFound) << rawValue(key);
}

TEST_F(PersistenceServiceTest, BrowserExtensionValuesLiveUnderTheirPrefixWithTheKeyUnchanged) {
    ASSERT_TRUE(service.persistToDefaultsForBrowserAppExtension("hello", PropertyList("from a page")).isSuccess());
    ASSERT_TRUE(service.persistToDefaultsForBrowserAppExtension("a/b c.ü", PropertyList(1)).isSuccess());

    PreferencesSuite shared = sharedSuite(folder.path());
    EXPECT_EQ(shared.get("browser_storage_hello").value, "from a page");
    EXPECT_EQ(shared.get("browser_storage_a/b c.ü").value, 1);
    EXPECT_EQ(failure(service.getFromDefaults(UserDefaultKey::hello)), PersistenceError::keyNotFound);
    EXPECT_EQ(service.getFromDefaultsForBrowserAppExtension("hello").value(), PropertyList("from a page"));

    ASSERT_TRUE(service.deleteFromDefaultsForBrowserAppExtension("hello").isSuccess());
    EXPECT_EQ(failure(service.getFromDefaultsForBrowserAppExtension("hello")), PersistenceError::keyNotFound);
    EXPECT_EQ(service.getFromDefaultsForBrowserAppExtension("a/b c.ü").value(), PropertyList(1));
}

TEST_F(PersistenceServiceTest, PropertyListValuesKeepTheirKindsAndOthersAreRefused) {
    archive::Dictionary nested;  // keys in sorted order, as the suite gives them back
    nested.emplace_back("bytes", archive::Bytes{0, 1, 254, 255});
    nested.emplace_back("list", archive::Array{PropertyList(1), PropertyList(1.0), PropertyList("one")});
    nested.emplace_back("when", archive::Date(std::chrono::duration<double>(1700000000.25)));
    const std::vector<PropertyList> values = {
        PropertyList(true),
        PropertyList(std::int64_t{1} << 40),
        PropertyList(2.0),
        PropertyList("tëxt"),
        PropertyList(archive::Date(std::chrono::duration<double>(-86400.5))),
        PropertyList(archive::Bytes{}),
        PropertyList(nested),
    };
    for (const PropertyList &value : values) {
        ASSERT_TRUE(service.persistToDefaults(UserDefaultKey::inAppMessageHistory, value).isSuccess());
        EXPECT_EQ(service.getFromDefaults(UserDefaultKey::inAppMessageHistory).value(), value);
    }

    const std::vector<PropertyList> refused = {
        PropertyList(std::nan("")),
        PropertyList(std::string("\xff\xfe")),
        PropertyList(archive::Date(std::chrono::duration<double>(1e300))),
        PropertyList(archive::Array{PropertyList(std::make_shared<const archive::ArchivedObject>())}),
    };
    for (const PropertyList &value : refused)
        EXPECT_EQ(failure(service.persistToDefaults(UserDefaultKey::inAppMessageHistory, value)),
                  PersistenceError::persistFailed);
    EXPECT_EQ(service.getFromDefaults(UserDefaultKey::inAppMessageHistory).value(), PropertyList(nested));
}

}  // namespace
