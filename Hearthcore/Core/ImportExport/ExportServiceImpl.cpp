#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/ImportExport/Csv.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"

namespace hearthcore {

ExportItemFetcher::~ExportItemFetcher() = default;
ExportService::~ExportService() = default;

SharedError exportFileError(int errorNumber) {
    switch (errorNumber) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return SharedError::exportError(ExportError::noSpace);
        case EACCES:
        case EPERM:
        case EROFS:
            return SharedError::exportError(ExportError::noPermission);
        case EEXIST:
            return SharedError::exportError(ExportError::fileExists);
        default:
            return SharedError::exportError(ExportError::csvError);
    }
}

namespace {

using Items = std::vector<ExportedVaultItem>;

// The path of a file URL's text ("file:///home/a%20b.csv"), or the text itself when it is an absolute path.
std::optional<std::string> pathOf(const std::string &target) {
    std::string_view text = target;
    static constexpr std::string_view kScheme = "file://";
    if (text.substr(0, kScheme.size()) == kScheme) {
        text.remove_prefix(kScheme.size());
        if (text.substr(0, 9) == "localhost") text.remove_prefix(9);
        std::string path;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                int value = 0;
                auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
                if (ec != std::errc() || p != text.data() + i + 3 || value == 0) return std::nullopt;
                path.push_back(static_cast<char>(value));
                i += 2;
            } else if (text[i] == '?' || text[i] == '#') {
                break;
            } else {
                path.push_back(text[i]);
            }
        }
        text = path;
        if (text.empty() || text.front() != '/') return std::nullopt;
        return path;
    }
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
    return target;
}

// The file being written: a temporary file beside the target, mode 0600, that becomes the target only once it is
// complete and is removed on every other path.
class PendingFile {
public:
    explicit PendingFile(std::string target) : target_(std::move(target)) {
        size_t slash = target_.rfind('/');
        std::string dir = target_.substr(0, slash + 1);
        temp_ = dir + "." + target_.substr(slash + 1) + ".XXXXXX";
        fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            temp_.clear();
        } else if (::fchmod(fd_, 0600) != 0) {
            error_ = errno;
            discard();
        }
    }
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool open() const { return fd_ >= 0; }
    // The errno of the last step that failed.
    int error() const { return error_; }

    // Writes everything, then puts the file in place of the target.
    bool commit(const SecretString &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return failed(w == 0 ? ENOSPC : errno);
            done += static_cast<size_t>(w);
        }
        if (::fsync(fd_) != 0) return failed(errno);
        if (::close(std::exchange(fd_, -1)) != 0) return failed(errno);
        if (::rename(temp_.c_str(), target_.c_str()) != 0) return failed(errno);
        temp_.clear();
        return true;
    }

    void discard() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }

private:
    bool failed(int error) {
        error_ = error;
        return false;
    }

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace

ExportServiceImpl::ExportServiceImpl(std::shared_ptr<ExportItemFetcher> apiService,
                                     std::shared_ptr<VaultItemSource> vaultService,
                                     std::shared_ptr<EncryptionService> encryptionService)
    : apiService_(std::move(apiService)),
      vaultService_(std::move(vaultService)),
      encryptionService_(std::move(encryptionService)) {}

const std::vector<std::string> &ExportServiceImpl::fieldsBlacklist() {
    static const std::vector<std::string> keys = {"loginUrl",        "favicon",          "frameUrl",
                                                  "autofillPage",    "autofillAllPages", "requireMasterPassword",
                                                  "passwordStrength"};
    return keys;
}

CancellationToken ExportServiceImpl::currentToken() {
    std::lock_guard lock(tokenMutex_);
    return token_;
}

void ExportServiceImpl::cancelExport() {
    std::lock_guard lock(tokenMutex_);
    token_.cancel();
    token_ = CancellationToken();
}

namespace {

template <class J>
std::optional<SecretString> writeableValue(const J &value) {
    if (value.is_boolean()) return SecretString(value.template get<bool>() ? "1" : "0");
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return SecretString(std::to_string(value.template get<int64_t>()));
    }
    if (value.is_number_unsigned()) return SecretString(std::to_string(value.template get<uint64_t>()));
    if (value.is_number_float()) {
        char buffer[64];
        double d = value.template get<double>();
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
        if (ec != std::errc()) return std::nullopt;
        SecretString text(buffer, end);
        if (text.find_first_of(".eEn") == SecretString::npos) text += ".0";  // nan and inf keep their names
        return text;
    }
    if (auto raw = rawJsonNumberText(value)) return SecretString(raw->data(), raw->size());
    if (value.is_string()) {
        const auto &text = value.template get_ref<const typename J::string_t &>();
        return SecretString(text.data(), text.size());
    }
    return std::nullopt;
}

// The member of a secret object under a plain key.
const SecretJson *memberOf(const SecretJson &object, std::string_view key) {
    for (const auto &[name, value] : object.items()) {
        if (std::string_view(name.data(), name.size()) == key) return &value;
    }
    return nullptr;
}

}  // namespace

std::optional<SecretString> ExportServiceImpl::getWriteableValue(const Json &value) {
    return writeableValue(value);
}

std::optional<SecretString> ExportServiceImpl::getWriteableValue(const SecretJson &value) {
    return writeableValue(value);
}

csv::Records ExportServiceImpl::prepareRows(const Items &items) {
    // The column table: a name and its cells, which hold passwords, in wiping memory.
    std::vector<std::pair<std::string, csv::Record>> columns;
    std::unordered_map<std::string, size_t> index;
    const auto &blacklist = fieldsBlacklist();
    for (size_t k = 0; k < items.size(); ++k) {
        const auto &item = items[k];
        auto put = [&](std::string_view key, std::optional<SecretString> text) {
            if (std::find(blacklist.begin(), blacklist.end(), key) != blacklist.end()) return;
            if (!text) {
                QL_LOG_WARNING("skipping: no format available for field {}", key);
                return;
            }
            auto it = index.find(std::string(key));
            if (it == index.end()) {
                index.emplace(std::string(key), columns.size());
                columns.emplace_back(std::string(key), csv::Record(k));
                columns.back().second.push_back(std::move(*text));
            } else {
                columns[it->second].second.push_back(std::move(*text));
            }
        };
        // The merged dictionary: a key both hold takes the content's non-empty text, else the metadata's text,
        // else the empty text.
        for (const auto &[key, value] : item.metadata.items()) {
            if (memberOf(item.content, key)) continue;
            put(key, writeableValue(value));
        }
        for (const auto &[name, value] : item.content.items()) {
            const std::string_view key(name.data(), name.size());
            auto meta = item.metadata.find(std::string(key));
            if (meta == item.metadata.end()) {
                put(key, writeableValue(value));
            } else if (value.is_string() && !value.template get_ref<const SecretString &>().empty()) {
                put(key, writeableValue(value));
            } else if (meta->is_string()) {
                put(key, writeableValue(*meta));
            } else {
                put(key, SecretString());
            }
        }
        for (auto &column : columns) {
            if (column.second.size() < k + 1) column.second.emplace_back();
        }
    }
    csv::Records rows;
    rows.emplace_back();
    for (const auto &column : columns) rows.front().emplace_back(column.first);
    size_t count = columns.empty() ? 0 : columns.front().second.size();
    rows.reserve(count + 1);
    for (size_t r = 0; r < count; ++r) {
        csv::Record row;
        row.reserve(columns.size());
        for (auto &column : columns) row.push_back(std::move(column.second[r]));
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<SecretJson> ExportServiceImpl::decrypt(const std::string &text, const std::string &keyGenerator) {
    auto ciphertext = JsonHelpers::jsonObjFrom(text);
    if (!ciphertext) {
        QL_LOG_ERROR("failed parsing encrypted export item");
        return SharedError::exportError(ExportError::parseError);
    }
    Result<SecretString> plain = encryptionService_->decrypt(*ciphertext, keyGenerator);
    if (plain.hasError()) {
        QL_LOG_ERROR("failed decrypting export item: {}",
                     plain.error().toDescriptiveString().value_or(plain.error().name()));
        return SharedError::exportError(ExportError::decryptionError);
    }
    auto object = JsonHelpers::secretJsonObjFromSecret(plain.value());
    if (!object) {
        QL_LOG_ERROR("failed parsing decrypted export item: not a JSON object");
        return SharedError::exportError(ExportError::parseError);
    }
    return std::move(*object);
}

Result<ExportedVaultItem> ExportServiceImpl::getExportableFromVaultItem(const VaultItem &item) {
    ExportedVaultItem out{item.uuid(), item.keyGenerator()};
    if (item.metadata()) out.metadata = item.metadata()->toDictionary();
    // Every item of the file must be whole: a content that does not decrypt fails the export.
    Result<SecretJson> content = decrypt(item.content()->content(), item.keyGenerator());
    if (content.hasError()) return content.error();
    out.content = std::move(content).value();
    return out;
}

// What the web service gave for some items: those that could be read, and how many of those asked for could not.
struct ExportServiceImpl::Fetched {
    Items items;
    size_t unreadable = 0;
};

Future<ExportServiceImpl::Fetched> ExportServiceImpl::getExportablePartialItems(const std::string &vaultUuid,
                                                                                const std::vector<std::string> &items,
                                                                                const CancellationToken &token) {
    std::vector<Future<Fetched>> batches;
    for (size_t start = 0; start < items.size(); start += kNumberOfItemsPerBatch) {
        std::vector<std::string> batch(
            items.begin() + static_cast<std::ptrdiff_t>(start),
            items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), start + kNumberOfItemsPerBatch)));
        const size_t asked = batch.size();
        batches.push_back(
            apiService_->getExportableItems(vaultUuid, batch)
                .map(ExecutionContext::immediate(), [this, asked](const Json &response) {
                    Fetched out;
                    if (response.is_array()) {
                        for (const auto &object : response) {
                            if (out.items.size() == asked) break;
                            if (!object.is_object()) continue;
                            auto text = [&](const char *key) -> const std::string * {
                                auto it = object.find(key);
                                return it != object.end() && it->is_string() ? &it->get_ref<const std::string &>()
                                                                             : nullptr;
                            };
                            const std::string *keyGenerator = text("keyGenerator");
                            const std::string *metadata = text("metadata");
                            const std::string *content = text("encryptedContent");
                            if (!keyGenerator || !metadata || !content) continue;
                            Result<SecretJson> meta = decrypt(*metadata, *keyGenerator);
                            if (meta.hasError()) continue;
                            Result<SecretJson> secret = decrypt(*content, *keyGenerator);
                            if (secret.hasError()) continue;
                            const std::string *uuid = text("uuid");
                            out.items.push_back({uuid ? *uuid : std::string(), *keyGenerator,
                                                 JsonHelpers::plainJson(meta.value()), std::move(secret).value()});
                        }
                    }
                    // Every item asked for counts: one the reply left out is as unreadable as one it
                    // gave without its fields.
                    out.unreadable = asked - out.items.size();
                    return out;
                }));
    }
    return sequence(batches).map(ExecutionContext::defaultContext().cancellable(token),
                                 [](const std::vector<Fetched> &parts) {
                                     Fetched joined;
                                     for (const auto &part : parts) {
                                         joined.items.insert(joined.items.end(), part.items.begin(), part.items.end());
                                         joined.unreadable += part.unreadable;
                                     }
                                     return joined;
                                 });
}

Future<Items> ExportServiceImpl::getExportableItems(const CancellationToken &token) {
    return zip(vaultService_->getVaultItems(), vaultService_->getTrashedItems())
        .flatMap(ExecutionContext::defaultContext().cancellable(token),
                 [this, token](const std::pair<std::vector<VaultItemPtr>, std::vector<VaultItemPtr>> &lists) {
                     Items local;
                     std::map<std::string, std::vector<std::string>> partial;
                     for (const auto *list : {&lists.first, &lists.second}) {
                         for (const auto &item : *list) {
                             if (!item) continue;
                             if (!item->isAvailable()) {
                                 partial[item->vaultUuid()].push_back(item->uuid());
                                 continue;
                             }
                             Result<ExportedVaultItem> exported = getExportableFromVaultItem(*item);
                             if (exported.hasError()) return Future<Items>::failed(exported.error());
                             local.push_back(exported.value());
                         }
                     }
                     std::vector<Future<Fetched>> groups;
                     size_t asked = 0;
                     for (const auto &[vault, uuids] : partial) {
                         asked += uuids.size();
                         groups.push_back(getExportablePartialItems(vault, uuids, token));
                     }
                     return sequence(groups).flatMap(
                         ExecutionContext::immediate(),
                         [local = std::move(local), asked](const std::vector<Fetched> &fetched) {
                             Items all;
                             size_t unreadable = 0;
                             for (const auto &group : fetched) {
                                 all.insert(all.end(), group.items.begin(), group.items.end());
                                 unreadable += group.unreadable;
                             }
                             if (unreadable > 0) {
                                 QL_LOG_ERROR("export: {} of {} fetched items could not be read", unreadable, asked);
                                 return Future<Items>::failed(SharedError::generalError(
                                     std::to_string(unreadable) + " of the " + std::to_string(asked) +
                                     " items fetched from the web service could not be read; nothing was exported"));
                             }
                             all.insert(all.end(), local.begin(), local.end());
                             return Future<Items>::succeeded(std::move(all));
                         });
                 });
}

Future<std::string> ExportServiceImpl::exportToFilePath(const std::string &target) {
    auto path = pathOf(target);
    auto file = path ? std::make_shared<PendingFile>(*path) : nullptr;
    if (!file || !file->open()) {
        QL_LOG_ERROR("failed opening stream/ csv to {}", target);
        return Future<std::string>::failed(file ? exportFileError(file->error())
                                                : SharedError::exportError(ExportError::csvError));
    }
    CancellationToken token = currentToken();
    Promise<std::string> promise;
    getExportableItems(token)
        .map(ExecutionContext::defaultContext().cancellable(token),
             [file, target](const Items &items) -> Result<std::string> {
                 SecretString text;
                 for (const auto &row : prepareRows(items)) {
                     for (size_t i = 0; i < row.size(); ++i) {
                         if (i > 0) text.push_back(',');
                         csv::appendQuotedField(text, row[i]);
                     }
                     text.append("\r\n");
                 }
                 if (!file->commit(text)) {
                     QL_LOG_ERROR("failed writing the export to {}: {}", target, std::strerror(file->error()));
                     return exportFileError(file->error());
                 }
                 return target;
             })
        .onComplete(ExecutionContext::immediate(), [promise, file](const Result<Result<std::string>> &result) mutable {
            if (result.hasError()) {
                file->discard();
                promise.failure(result.error());
            } else if (result.value().hasError()) {
                file->discard();
                promise.failure(result.value().error());
            } else {
                promise.success(result.value().value());
            }
        });
    return promise.future();
}

}  // namespace hearthcore
