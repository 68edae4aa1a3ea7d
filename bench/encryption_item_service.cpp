// 10,000 login items (metadata and content) encrypted and decrypted through the encryption service, beside the
// raw crypto-core calls on the same JSON texts. The service (JSON writing and reading, Base64 and UTF-8 checks)
// should stay within three times the raw calls. A third run adds the item model's dictionaries on both ends.
// The rest open the items' stored metadata texts into dictionaries, as a whole read of the store does: through
// the service's text entry (a text for each item, or one buffer kept for all), through a JSON value of each text,
// and by the bare core calls (the text result, and the plain bytes into one buffer).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "bench/support/goals.h"
#include "keyloom.h"

using namespace hearthcore;

namespace {

constexpr int kOps = 524288;  // opening the keyring is not what is measured
constexpr int kMem = 16777216;
constexpr int kItems = 10000;

struct Item {
    std::string keyGenerator;
    std::shared_ptr<LoginItemMetadata> metadata;
    std::shared_ptr<LoginItemContent> content;
    Json metadataDict, contentDict;
    std::string metadataText, contentText;
};

EncryptionServiceImpl &service() {
    static EncryptionServiceImpl s;
    return s;
}

const std::vector<Item> &items() {
    static const std::vector<Item> all = [] {
        auto keys = service().generate("correct horse battery", "", kOps, kMem);
        if (keys.hasError() || service().initEncryption(keys.value(), "correct horse battery", "").hasError() ||
            service().changeKeyringTimeout(0).hasError())
            std::abort();
        std::vector<Item> v;
        v.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            Item it;
            it.keyGenerator = "KEYGEN-" + std::to_string(i);
            const std::string n = std::to_string(i);
            it.metadata = std::make_shared<LoginItemMetadata>("Site " + n, "user" + n + "@example.com",
                                                              "https://site" + n + ".example.com",
                                                              "https://site" + n + ".example.com/login");
            it.content = std::make_shared<LoginItemContent>(
                Json{{"password", "Pa55-word-" + n + "-\"quoted\""}, {"otp", nullptr}, {"notes", "notes for " + n}});
            it.metadataDict = it.metadata->toDictionary();
            it.contentDict = it.content->toDictionary();
            it.metadataText = *JsonHelpers::stringFromJsonObj(it.metadataDict);
            it.contentText = *JsonHelpers::stringFromJsonObj(it.contentDict);
            v.push_back(std::move(it));
        }
        return v;
    }();
    return all;
}

void BM_RawCoreCalls(benchmark::State &state) {
    const auto &all = items();
    for (auto _ : state) {
        for (const auto &it : all) {
            for (const std::string *text : {&it.metadataText, &it.contentText}) {
                ExternalResult sealed = encrypt_data(text->c_str(), it.keyGenerator.c_str());
                ExternalResult opened = decrypt_data(sealed.body, it.keyGenerator.c_str());
                if (sealed.status != 200 || opened.status != 200) state.SkipWithError("core call failed");
                benchmark::DoNotOptimize(opened.body);
                std::free(sealed.body);
                std::free(opened.body);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_Service(benchmark::State &state) {
    const auto &all = items();
    auto &s = service();
    for (auto _ : state) {
        for (const auto &it : all) {
            for (const Json *dict : {&it.metadataDict, &it.contentDict}) {
                auto sealed = s.encrypt(*dict, it.keyGenerator);
                if (sealed.hasError()) state.SkipWithError("encrypt failed");
                auto opened = s.decrypt(sealed.value(), it.keyGenerator);
                if (opened.hasError()) state.SkipWithError("decrypt failed");
                benchmark::DoNotOptimize(opened.value().data());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_ServiceWithModel(benchmark::State &state) {
    const auto &all = items();
    auto &s = service();
    for (auto _ : state) {
        for (const auto &it : all) {
            auto metadata = s.encrypt(it.metadata->toDictionary(), it.keyGenerator);
            auto content = s.encrypt(it.content->toDictionary(), it.keyGenerator);
            if (metadata.hasError() || content.hasError()) state.SkipWithError("encrypt failed");
            auto m = s.decrypt(metadata.value(), it.keyGenerator);
            auto c = s.decrypt(content.value(), it.keyGenerator);
            if (m.hasError() || c.hasError()) state.SkipWithError("decrypt failed");
            auto backMetadata = LoginItemMetadata::fromDictionary(Json::parse(m.value()));
            LoginItemContent backContent(Json::parse(c.value()));
            benchmark::DoNotOptimize(backMetadata.get());
            benchmark::DoNotOptimize(backContent.password());
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// The metadata columns of the items as the store keeps them: the ciphertext objects' texts.
const std::vector<std::string> &storedMetadata() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        v.reserve(kItems);
        for (const auto &it : items()) {
            auto sealed = service().encrypt(it.metadataDict, it.keyGenerator);
            if (sealed.hasError()) std::abort();
            v.push_back(sealed.value().dump());
        }
        return v;
    }();
    return all;
}

// Opening every stored metadata text into its dictionary, as a whole read of the store does: `open` puts the
// plain text of one into the buffer it is given (one buffer for the whole run) and tells whether it opened.
template <class Open>
void openStoredMetadata(benchmark::State &state, Open &&open) {
    const auto &all = items();
    const auto &stored = storedMetadata();
    SecretString plain;
    for (auto _ : state) {
        for (std::size_t i = 0; i < stored.size(); ++i) {
            std::optional<Json> dict =
                open(stored[i], all[i].keyGenerator, plain) ? JsonHelpers::jsonObjFromSecret(plain) : std::nullopt;
            if (!dict) state.SkipWithError("opening failed");
            benchmark::DoNotOptimize(dict);
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// A text of its own for each item, as decryptText returns it.
bool keptResult(Result<SecretString> opened, SecretString &plain) {
    if (opened.hasError()) return false;
    plain = std::move(opened.value());
    return true;
}

void BM_OpenStoredText(benchmark::State &state) {
    openStoredMetadata(state, [](const std::string &text, const std::string &keyGenerator, SecretString &plain) {
        return keptResult(service().decryptText(text, keyGenerator), plain);
    });
}

// The text entry into the one buffer, which keeps its storage from one item to the next.
void BM_OpenStoredTextInto(benchmark::State &state) {
    openStoredMetadata(state, [](const std::string &text, const std::string &keyGenerator, SecretString &plain) {
        return service().decryptTextInto(text, keyGenerator, plain).isSuccess();
    });
}

void BM_OpenStoredTextThroughJsonValue(benchmark::State &state) {
    openStoredMetadata(state, [](const std::string &text, const std::string &keyGenerator, SecretString &plain) {
        std::optional<Json> sealed = JsonHelpers::jsonObjFrom(text);
        return sealed && keptResult(service().decrypt(*sealed, keyGenerator), plain);
    });
}

// The core call alone on the same texts, its body left unread.
void BM_RawOpenStoredText(benchmark::State &state) {
    const auto &all = items();
    const auto &stored = storedMetadata();
    for (auto _ : state) {
        for (std::size_t i = 0; i < stored.size(); ++i) {
            ExternalResult opened = decrypt_data(stored[i].c_str(), all[i].keyGenerator.c_str());
            if (opened.status != 200) state.SkipWithError("core call failed");
            benchmark::DoNotOptimize(opened.body);
            free_string(opened.body);
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// The core's entry for the plain bytes alone on the same texts, into one buffer.
void BM_RawOpenStoredTextInto(benchmark::State &state) {
    const auto &all = items();
    const auto &stored = storedMetadata();
    SecretString plain;
    for (auto _ : state) {
        for (std::size_t i = 0; i < stored.size(); ++i) {
            plain.resize(KEYLOOM_DECRYPTED_CAPACITY(stored[i].size()));
            size_t length = 0;
            ExternalResult opened = decrypt_data_into(stored[i].data(), stored[i].size(), all[i].keyGenerator.data(),
                                                      all[i].keyGenerator.size(),
                                                      reinterpret_cast<uint8_t *>(plain.data()), plain.size(), &length);
            if (opened.status != 200) state.SkipWithError("core call failed");
            benchmark::DoNotOptimize(plain.data());
            free_string(opened.body);
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

}  // namespace

BENCHMARK(BM_RawCoreCalls)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(2.0));
BENCHMARK(BM_Service)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(2.0));
BENCHMARK(BM_ServiceWithModel)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(2.0));
BENCHMARK(BM_OpenStoredText)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_OpenStoredTextInto)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_OpenStoredTextThroughJsonValue)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_RawOpenStoredText)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_RawOpenStoredTextInto)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(1.0));
QLBENCH_RATIO_GOAL("opening 10,000 stored metadata texts, the text entry vs through a JSON value",
                   "BM_OpenStoredText/min_time:1.000", "BM_OpenStoredTextThroughJsonValue/min_time:1.000", 0.9);
QLBENCH_MAIN();
