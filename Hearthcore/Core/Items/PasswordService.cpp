#include "Hearthcore/Core/Items/PasswordService.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"

namespace hearthcore {

namespace {

constexpr std::array<std::string_view, 6> kRawValues{"-", ",", " ", "_", ".", "-, _."};
constexpr std::string_view kSymbols = "!@#$%^&*(){}[]<>-_=+|\\/?,.:'\"";

std::optional<Password> passwordFrom(QLResult result) {
    if (result.code != 200 || !result.body) return std::nullopt;
    // The body holds the password: it is read by the reader that leaves no copy of its texts behind, and the
    // value's texts are wiped once the password is taken out.
    std::optional<Json> parsed = JsonHelpers::jsonObjFromWiping(std::move(*result.body));
    if (!parsed) return std::nullopt;
    const Json &body = *parsed;
    struct WipeOnExit {
        Json &value;
        ~WipeOnExit() { JsonHelpers::wipeTexts(value); }
    } wipeOnExit{*parsed};
    const auto password = body.find("password");
    const auto strength = body.find("strength");
    if (password == body.end() || !password->is_string() || strength == body.end() || !strength->is_number_integer()) {
        return std::nullopt;
    }
    const auto rating = strength->is_number_unsigned()
                            ? static_cast<std::int64_t>(std::min<std::uint64_t>(strength->get<std::uint64_t>(), 100))
                            : strength->get<std::int64_t>();
    return Password{password->get<std::string>(), static_cast<int>(std::min<std::int64_t>(rating, 100))};
}

std::size_t pieceCount(std::string_view text, char separator) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)) + 1;
}

}  // namespace

std::string_view rawValue(PasswordSeparator separator) {
    return kRawValues[static_cast<std::size_t>(separator)];
}

std::optional<PasswordSeparator> passwordSeparatorFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == text) return static_cast<PasswordSeparator>(i);
    }
    return std::nullopt;
}

const std::array<std::string, 5> &allSeparators() {
    static const std::array<std::string, 5> separators{"-", ",", " ", "_", "."};
    return separators;
}

// The display names are the keys of the screens' translations; the screens translate them.
const std::array<std::string, 5> &separatorNames() {
    static const std::array<std::string, 5> names{"Hyphen", "Comma", "Space", "Underscore", "Period"};
    return names;
}

PasswordGeneratorCore::~PasswordGeneratorCore() = default;
CrackTimeEstimator::~CrackTimeEstimator() = default;

KeyloomPasswordGenerator::KeyloomPasswordGenerator() {
    helper_.initialiseLibrary();
}

QLResult KeyloomPasswordGenerator::generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                                                    std::int32_t symbols) {
    return helper_.generatePassword(length, digits, capitals, symbols);
}

QLResult KeyloomPasswordGenerator::generatePassphrase(std::int32_t words, const std::string &separator) {
    return helper_.generatePassphrase(words, separator);
}

PasswordService::~PasswordService() = default;

double crackTimeSecondsFromEntropyBits(double bits) {
    return 0.5 * std::exp2(bits) * 1e-4;
}

double ZxcvbnCrackTimeEstimator::crackTimeSeconds(const std::string &password) {
    return crackTimeSecondsFromEntropyBits(ZxcvbnMatch(password.c_str(), nullptr, nullptr));
}

int strengthLevel(double seconds, int scaleSize) {
    if (scaleSize < 1) return 0;
    if (std::isnan(seconds)) return 1;
    if (seconds >= 6e18) return scaleSize;
    if (scaleSize == 1) return 1;
    const double step = 18.0 / static_cast<double>(scaleSize - 1);
    for (int j = 1; j <= scaleSize - 1; ++j) {
        if (seconds < 6 * std::pow(10.0, j * step)) return j;
    }
    return scaleSize;
}

PasswordServiceImpl::PasswordServiceImpl(std::shared_ptr<PersistenceService> persistenceService,
                                         std::shared_ptr<PasswordGeneratorCore> helper,
                                         std::shared_ptr<CrackTimeEstimator> estimator)
    : persistenceService_(std::move(persistenceService)),
      helper_(std::move(helper)),
      estimator_(std::move(estimator)) {}

std::optional<Password> PasswordServiceImpl::generatePassword(std::int32_t length, std::int32_t digits,
                                                              std::int32_t capitals, std::int32_t symbols) {
    return passwordFrom(helper_->generatePassword(length, digits, capitals, symbols));
}

std::optional<Password> PasswordServiceImpl::generatePassphrase(std::int32_t words, const std::string &seperator) {
    return passwordFrom(helper_->generatePassphrase(words, seperator));
}

int PasswordServiceImpl::getPasswordStrength(const std::string &password, int scaleSize) {
    if (password.empty()) return 0;
    // Only texts that may be too long need counting. The characters are walked where they stand; the one copy,
    // of the rated start, is made at its full size and wiped after.
    std::size_t characters = 0;
    std::size_t ratedBytes = 0;
    if (password.size() > kLongestRatedWhole) {
        strings::forEachCharacter(password, [&](std::string_view character) {
            if (++characters <= kRatedCharactersOfLongPasswords) ratedBytes += character.size();
            return characters <= kLongestRatedWhole;
        });
    }
    if (characters <= kLongestRatedWhole) return strengthLevel(estimator_->crackTimeSeconds(password), scaleSize);
    std::string rated = password.substr(0, ratedBytes);
    const double seconds = estimator_->crackTimeSeconds(rated);
    wipe(rated);
    return strengthLevel(seconds, scaleSize);
}

CharacterPasswordProperties PasswordServiceImpl::getCharacterPasswordProperties(const std::string &password) {
    CharacterPasswordProperties properties;
    strings::forEachCharacter(password, [&](std::string_view c) {
        ++properties.length;
        if (c.size() == 1 && kSymbols.find(c[0]) != std::string_view::npos) {
            ++properties.symbols;
        } else if (c.size() == 1 && c[0] >= '0' && c[0] <= '9') {
            ++properties.digits;
        }
        return true;
    });
    properties.letters = properties.length - properties.digits - properties.symbols;
    return properties;
}

WordPasswordProperties PasswordServiceImpl::getWordPasswordProperties(const std::string &passphrase) {
    const auto &separators = allSeparators();
    int present = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < separators.size(); ++i) {
        if (passphrase.find(separators[i][0]) != std::string::npos) {
            ++present;
            last = i;
        }
    }
    const auto chosen = present == 0 ? PasswordSeparator::hyphen : static_cast<PasswordSeparator>(last);
    const char mark = rawValue(chosen)[0];
    if (present < 2) return {static_cast<int>(pieceCount(passphrase, mark)), chosen};

    std::string joined = passphrase;
    for (char &c : joined) {
        for (const auto &separator : separators) {
            if (c == separator[0]) c = mark;
        }
    }
    const auto pieces = pieceCount(joined, mark);
    wipe(joined);
    return {static_cast<int>(pieces), PasswordSeparator::assorted};
}

void PasswordServiceImpl::persist(UserDefaultKey key, const std::optional<PropertyList> &value) {
    (void)persistenceService_->persistToDefaults(key, value);
}

std::optional<PropertyList> PasswordServiceImpl::getValue(UserDefaultKey key) {
    return persistenceService_->getFromDefaults(key).possibleValue();
}

void PasswordServiceImpl::persist(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                                  std::int32_t symbols) {
    persist(UserDefaultKey::length, PropertyList(length));
    persist(UserDefaultKey::digits, PropertyList(digits));
    persist(UserDefaultKey::symbols, PropertyList(symbols));
    persist(UserDefaultKey::capitals, PropertyList(capitals));
}

void PasswordServiceImpl::persist(std::int32_t numWords, const std::string &separator) {
    persist(UserDefaultKey::words, PropertyList(numWords));
    persist(UserDefaultKey::separator, PropertyList(separator));
}

void PasswordServiceImpl::resetDefaults() {
    for (const auto key : passwordGeneratorSettingsKeys) persist(key, std::nullopt);
}

}  // namespace hearthcore
