// Generated passwords and passphrases, strength levels on a scale of the caller's choosing, the make-up of a
// password, and the generator's last-used options (kept in the shared preferences).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Encryption/QLEncryptionHelper.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Model/UserDefaultKey.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore {

// The five separators the generator offers, and `assorted`: a passphrase that mixes them.
enum class PasswordSeparator { hyphen, comma, space, underscore, period, assorted };

// "-", ",", " ", "_", "." and, for assorted, the five in that order: "-, _.".
HEARTHCORE_EXPORT std::string_view rawValue(PasswordSeparator separator);
// The case whose raw value is exactly `text`.
HEARTHCORE_EXPORT std::optional<PasswordSeparator> passwordSeparatorFromRawValue(std::string_view text);
// The raw values of the five offered separators, hyphen to period.
HEARTHCORE_EXPORT const std::array<std::string, 5> &allSeparators();
// Their display names, in the same order: "Hyphen", "Comma", "Space", "Underscore", "Period".
HEARTHCORE_EXPORT const std::array<std::string, 5> &separatorNames();

enum class PasswordType { characters, words };

struct Password {
    std::string value;
    int strength = 0;  // the crypto core's rating, at most 100
    friend bool operator==(const Password &, const Password &) = default;
};

struct CharacterPasswordProperties {
    int length = 0;
    int letters = 0;
    int digits = 0;
    int symbols = 0;
    friend bool operator==(const CharacterPasswordProperties &, const CharacterPasswordProperties &) = default;
};

struct WordPasswordProperties {
    int length = 0;  // the number of words
    PasswordSeparator separator = PasswordSeparator::hyphen;
    friend bool operator==(const WordPasswordProperties &, const WordPasswordProperties &) = default;
};

// The crypto core's generators.
class HEARTHCORE_EXPORT PasswordGeneratorCore {
public:
    virtual ~PasswordGeneratorCore();
    virtual QLResult generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                                      std::int32_t symbols) = 0;
    virtual QLResult generatePassphrase(std::int32_t words, const std::string &separator) = 0;
};

// The crypto core's generators through its bridge (the core is started on construction). Each answer is
// code 200 with the JSON object {"password", "strength"} as body, or another code.
class HEARTHCORE_EXPORT KeyloomPasswordGenerator final : public PasswordGeneratorCore {
public:
    KeyloomPasswordGenerator();
    QLResult generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                              std::int32_t symbols) override;
    QLResult generatePassphrase(std::int32_t words, const std::string &separator) override;

private:
    QLEncryptionHelper helper_;
};

// Estimates how long an attacker needs to guess a password, in seconds.
class HEARTHCORE_EXPORT CrackTimeEstimator {
public:
    virtual ~CrackTimeEstimator();
    virtual double crackTimeSeconds(const std::string &password) = 0;
};

// The crack time of a password of `bits` bits of entropy: on average half of the 2^bits guesses, at 10^4
// guesses a second (10 ms a guess, spread over 100 attackers), that is 2^bits × 5×10^-5 seconds.
HEARTHCORE_EXPORT double crackTimeSecondsFromEntropyBits(double bits);

// zxcvbn's entropy estimate (libzxcvbn) through crackTimeSecondsFromEntropyBits.
class HEARTHCORE_EXPORT ZxcvbnCrackTimeEstimator final : public CrackTimeEstimator {
public:
    double crackTimeSeconds(const std::string &password) override;
};

class HEARTHCORE_EXPORT PasswordService {
public:
    virtual ~PasswordService();
    // Total length, then the numbers of digits, capitals and symbols. Nothing when the core refuses.
    virtual std::optional<Password> generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                                                     std::int32_t symbols) = 0;
    virtual std::optional<Password> generatePassphrase(std::int32_t words, const std::string &seperator) = 0;
    // A level from 1 to scaleSize on a logarithmic scale of crack time; 0 for the empty password.
    virtual int getPasswordStrength(const std::string &password, int scaleSize) = 0;
    virtual CharacterPasswordProperties getCharacterPasswordProperties(const std::string &password) = 0;
    virtual WordPasswordProperties getWordPasswordProperties(const std::string &passphrase) = 0;
    // An absent value removes the setting.
    virtual void persist(UserDefaultKey key, const std::optional<PropertyList> &value) = 0;
    virtual std::optional<PropertyList> getValue(UserDefaultKey key) = 0;
    virtual void persist(std::int32_t length, std::int32_t digits, std::int32_t capitals, std::int32_t symbols) = 0;
    virtual void persist(std::int32_t numWords, const std::string &separator) = 0;
    virtual void resetDefaults() = 0;
};

class HEARTHCORE_EXPORT PasswordServiceImpl : public PasswordService {
public:
    // The seven generator settings, in the order resetDefaults clears them.
    static constexpr std::array<UserDefaultKey, 7> passwordGeneratorSettingsKeys{
        UserDefaultKey::charactersActive, UserDefaultKey::length, UserDefaultKey::digits,   UserDefaultKey::capitals,
        UserDefaultKey::symbols,          UserDefaultKey::words,  UserDefaultKey::separator};
    // Longer passwords are rated on their first kRatedCharactersOfLongPasswords characters.
    static constexpr std::size_t kLongestRatedWhole = 300;
    static constexpr std::size_t kRatedCharactersOfLongPasswords = 299;

    explicit PasswordServiceImpl(
        std::shared_ptr<PersistenceService> persistenceService,
        std::shared_ptr<PasswordGeneratorCore> helper = std::make_shared<KeyloomPasswordGenerator>(),
        std::shared_ptr<CrackTimeEstimator> estimator = std::make_shared<ZxcvbnCrackTimeEstimator>());

    std::optional<Password> generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                                             std::int32_t symbols) override;
    std::optional<Password> generatePassphrase(std::int32_t words, const std::string &seperator) override;
    int getPasswordStrength(const std::string &password, int scaleSize) override;
    CharacterPasswordProperties getCharacterPasswordProperties(const std::string &password) override;
    WordPasswordProperties getWordPasswordProperties(const std::string &passphrase) override;
    // Every write of the settings goes through this one.
    void persist(UserDefaultKey key, const std::optional<PropertyList> &value) override;
    std::optional<PropertyList> getValue(UserDefaultKey key) override;
    void persist(std::int32_t length, std::int32_t digits, std::int32_t capitals, std::int32_t symbols) override;
    void persist(std::int32_t numWords, const std::string &separator) override;
    void resetDefaults() override;

private:
    std::shared_ptr<PersistenceService> persistenceService_;
    std::shared_ptr<PasswordGeneratorCore> helper_;
    std::shared_ptr<CrackTimeEstimator> estimator_;
};

// The level of a crack time of `seconds` on a scale of `scaleSize`: the top of the scale from 6×10^18 seconds
// on, else the smallest j with seconds < 6 × 10^(j × 18 / (scaleSize − 1)); every time is level 1 on a scale
// of 1. An estimate that is not a number is level 1; a scale below 1 has no levels and gives 0.
HEARTHCORE_EXPORT int strengthLevel(double seconds, int scaleSize);

}  // namespace hearthcore
