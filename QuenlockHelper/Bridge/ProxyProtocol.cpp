#include "QuenlockHelper/Bridge/ProxyProtocol.h"

#include <algorithm>
#include <charconv>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Utf8.h"

namespace quenlockhelper::bridge {

namespace {

constexpr std::string_view kPrefix = "content-length:";
constexpr std::string_view kOpening = "/[{+";
constexpr std::string_view kClosing = "+}]/";

}  // namespace

const char *ProxyProtocol::describe(Failure failure) {
    switch (failure) {
        case Failure::none:
            return "none";
        case Failure::lineTooLong:
            return "no line feed within 50 bytes";
        case Failure::lineNotUtf8:
            return "length line is not UTF-8";
        case Failure::missingPrefix:
            return "length line lacks its prefix";
        case Failure::badLength:
            return "length is not a number of at least 1";
        case Failure::overCap:
            return "length above the payload limit";
    }
    return "unknown";
}

ProxyProtocol::Failure ProxyProtocol::parseLengthLine(std::string_view line, std::size_t &length) {
    if (!hearthcore::utf8::isValid(line)) return Failure::lineNotUtf8;
    if (line.substr(0, kPrefix.size()) != kPrefix) return Failure::missingPrefix;
    std::string_view rest = line.substr(kPrefix.size());
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return Failure::badLength;
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size()) return Failure::badLength;
    if (negative || value < 1) return Failure::badLength;
    if (value > kMaxPayload) return Failure::overCap;
    length = static_cast<std::size_t>(value);
    return Failure::none;
}

bool ProxyProtocol::Decoder::endLine() {
    std::size_t length = 0;
    failure_ = parseLengthLine(line_, length);
    const std::size_t lineBytes = line_.size();
    hearthcore::SecretString().swap(line_);
    if (failure_ != Failure::none) {
        QL_LOG_WARNING("frame refused: {} (length line of {} bytes)", describe(failure_), lineBytes);
        return false;
    }
    QL_LOG_DEBUG("frame announces {} bytes", length);
    inPayload_ = true;
    expected_ = length;
    payload_.clear();
    payload_.reserve(std::min<std::size_t>(length, 64 * 1024));
    return true;
}

bool ProxyProtocol::Decoder::feed(std::string_view bytes) {
    if (failed()) return false;
    while (!bytes.empty()) {
        if (inPayload_) {
            const std::size_t take = std::min(bytes.size(), expected_ - payload_.size());
            payload_.append(bytes.data(), take);
            bytes.remove_prefix(take);
            if (payload_.size() == expected_) {
                Frame frame;
                frame.validUtf8 = hearthcore::utf8::isValid(payload_);
                frame.payload.swap(payload_);
                frames_.push_back(std::move(frame));
                inPayload_ = false;
            }
            continue;
        }
        // The length line: byte by byte up to its line feed, so that no payload byte is taken with it.
        const char byte = bytes.front();
        bytes.remove_prefix(1);
        if (byte == '\n') {
            if (!endLine()) return false;
            continue;
        }
        if (line_.size() == kMaxLengthLine) {
            failure_ = Failure::lineTooLong;
            QL_LOG_WARNING("frame refused: {}", describe(failure_));
            hearthcore::SecretString().swap(line_);
            return false;
        }
        line_.push_back(byte);
    }
    return true;
}

ProxyProtocol::Frame ProxyProtocol::Decoder::takeFrame() {
    Frame frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
}

hearthcore::SecretString ProxyProtocol::encodeFrame(std::string_view message) {
    const std::string header = "{\"Content-Length\":" + std::to_string(message.size()) + "}";
    hearthcore::SecretString frame;
    frame.reserve(kOpening.size() + header.size() + kClosing.size() + message.size());
    frame.append(kOpening);
    frame.append(header);
    frame.append(kClosing);
    frame.append(message);
    return frame;
}

}  // namespace quenlockhelper::bridge
