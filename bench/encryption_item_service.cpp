// 10,000 login items (metadata and content) encrypted and decrypted through the encryption service, beside the
// raw crypto-core calls on the same JSON texts. The service (JSON writing and reading, Base64 and UTF-8 checks)
// should stay within three times the raw calls. A third run adds the item model's dictionaries on both ends.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Foundation/JsonHelpers.h"
#include "Core/Model/LoginItem.h"
#include "Core/Encryption/EncryptionServiceImpl.h"
#include "keyloom.h"
#include "support/goals.h"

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

}  // namespace

BENCHMARK(BM_RawCoreCalls)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(2.0));
BENCHMARK(BM_Service)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(2.0));
BENCHMARK(BM_ServiceWithModel)->Unit(benchmark::kMillisecond)->MinTime(qlbench::minTime(2.0));
QLBENCH_MAIN();
