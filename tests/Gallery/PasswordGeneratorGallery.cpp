// The password generator with each pane, a weak password with its sheep, a proposal longer than its field, and the
// picker form that only offers Use.
#include "Hearthcore/Screens/Generator/PasswordGeneratorController.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using screens::PasswordGeneratorController;

// Generates fixed texts rated by length, and keeps the options in memory.
class GalleryPasswords final : public PasswordService {
public:
    std::optional<Password> generatePassword(std::int32_t length, std::int32_t, std::int32_t, std::int32_t) override {
        static const std::string pool = "q7R#v2Lm9xT4pW8z!Kd3Hs6Yb1Nf5Gc0";
        std::string value;
        for (std::int32_t i = 0; i < length; ++i) value += pool[static_cast<std::size_t>(i) % pool.size()];
        return Password{value, std::min(100, length * 5)};
    }
    std::optional<Password> generatePassphrase(std::int32_t words, const std::string &separator) override {
        static const char *list[] = {"maple",  "orbit",  "velvet", "canyon", "lantern",
                                     "pepper", "harbor", "quartz", "meadow", "ember"};
        std::string value;
        for (std::int32_t i = 0; i < words; ++i) value += (i ? separator : std::string()) + list[i % 10];
        return Password{value, std::min(100, words * 20)};
    }
    int getPasswordStrength(const std::string &password, int) override {
        return std::min<int>(100, static_cast<int>(password.size()) * 5);
    }
    CharacterPasswordProperties getCharacterPasswordProperties(const std::string &) override { return {}; }
    WordPasswordProperties getWordPasswordProperties(const std::string &) override { return {}; }
    void persist(UserDefaultKey key, const std::optional<PropertyList> &value) override {
        if (value)
            values[key] = *value;
        else
            values.erase(key);
    }
    std::optional<PropertyList> getValue(UserDefaultKey key) override {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<PropertyList>(it->second);
    }
    void persist(std::int32_t length, std::int32_t digits, std::int32_t capitals, std::int32_t symbols) override {
        persist(UserDefaultKey::length, PropertyList(length));
        persist(UserDefaultKey::digits, PropertyList(digits));
        persist(UserDefaultKey::capitals, PropertyList(capitals));
        persist(UserDefaultKey::symbols, PropertyList(symbols));
    }
    void persist(std::int32_t numWords, const std::string &separator) override {
        persist(UserDefaultKey::words, PropertyList(numWords));
        persist(UserDefaultKey::separator, PropertyList(separator));
    }
    void resetDefaults() override { values.clear(); }
    std::map<UserDefaultKey, PropertyList> values;
};

struct GeneratorOwner {
    std::shared_ptr<GalleryPasswords> passwords = std::make_shared<GalleryPasswords>();
    std::shared_ptr<PasswordGeneratorController> generator;
};

std::function<GalleryShot(GalleryStage &)> generator(bool words, std::int32_t length, bool showFill = false) {
    return [=](GalleryStage &stage) {
        auto owner = std::make_shared<GeneratorOwner>();
        owner->passwords->values[UserDefaultKey::charactersActive] = PropertyList(!words);
        owner->passwords->values[UserDefaultKey::length] = PropertyList(length);
        owner->passwords->values[UserDefaultKey::separator] = PropertyList("_");
        owner->generator =
            PasswordGeneratorController::create({owner->passwords, nullptr, &stage.fakes.appearance, {}, {}});
        owner->generator->showFill = showFill;
        return GalleryShot{owner->generator->view(), owner};
    };
}

// The mascot has arrived and played a little.
void afterVideo(GalleryStage &stage, GalleryShot &) {
    stage.time.advance(1.6);
}

const GalleryRegistration registration("PasswordGenerator",
                                       {
                                           {"characters", {330, 415}, generator(false, 18), afterVideo},
                                           {"characters-weak", {330, 415}, generator(false, 5), afterVideo},
                                           {"words", {330, 415}, generator(true, 18), afterVideo},
                                           {"use-only", {330, 415}, generator(false, 24, true), afterVideo},
                                           {"characters-long", {330, 415}, generator(false, 64), afterVideo},
                                       });

}  // namespace
}  // namespace hearthcore::gallery
