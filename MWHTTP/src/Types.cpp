#include "MWHTTP/Types.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "MWHTTP/MWHTTP.h"

extern "C" {
const double MWHTTPVersionNumber = 1.0;
const unsigned char MWHTTPVersionString[] = "@(#)PROGRAM:MWHTTP  PROJECT:MWHTTP-1\n";
}

namespace mwhttp {

namespace {
unsigned char lower(char c) {
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

// Never destroyed: worker threads may still deliver while the process exits.
std::mutex &executorMutex() {
    static auto *m = new std::mutex;
    return *m;
}
Executor &processExecutor() {
    static auto *e = new Executor;
    return *e;
}
}  // namespace

Data dataFromString(std::string_view text) {
    return Data(text.begin(), text.end());
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view name) const {
    auto it = allHTTPHeaderFields.find(name);
    if (it == allHTTPHeaderFields.end()) return std::nullopt;
    return it->second;
}

void URLRequest::setValueForHTTPHeaderField(std::optional<std::string> value, const std::string &name) {
    auto it = allHTTPHeaderFields.find(name);
    if (it != allHTTPHeaderFields.end()) allHTTPHeaderFields.erase(it);
    if (value) allHTTPHeaderFields.emplace(name, std::move(*value));
}

std::string HTTPURLResponse::mimeType() const {
    auto it = allHeaderFields.find(std::string_view("Content-Type"));
    if (it == allHeaderFields.end()) return {};
    std::string type = it->second.substr(0, it->second.find(';'));
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    type.erase(type.begin(), std::find_if(type.begin(), type.end(), notSpace));
    type.erase(std::find_if(type.rbegin(), type.rend(), notSpace).base(), type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](char c) { return static_cast<char>(lower(c)); });
    return type;
}

std::string Error::description() const {
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
}

std::string describe(const std::optional<ResponseObject> &object) {
    if (!object) return "nil";
    if (const auto *text = std::get_if<std::string>(&*object)) return *text;
    return std::get<nlohmann::json>(*object).dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

Parameters dataParameter(const Data &bytes) {
    return Parameters::binary(bytes, kDataParameterSubtype);
}

Parameters fileParameter(const std::string &path) {
    return Parameters::binary(Data(path.begin(), path.end()), kFileParameterSubtype);
}

bool isDataParameter(const Parameters &value) {
    return value.is_binary() &&
           !(value.get_binary().has_subtype() && value.get_binary().subtype() == kFileParameterSubtype);
}

bool isFileParameter(const Parameters &value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == kFileParameterSubtype;
}

void setDefaultDeliveryExecutor(Executor executor) {
    std::lock_guard<std::mutex> guard(executorMutex());
    processExecutor() = std::move(executor);
}

Executor defaultDeliveryExecutor() {
    std::lock_guard<std::mutex> guard(executorMutex());
    return processExecutor();
}

}  // namespace mwhttp
