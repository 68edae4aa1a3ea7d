// The frames of the browser extensions' wire protocol, inside their TLS session.
//
// Inbound (extension to helper): the line "content-length:N" (lower case, no space, N in decimal with an optional
// sign, at most 50 bytes before the line feed, no carriage return), a line feed, then exactly N bytes of UTF-8
// JSON. Outbound (helper to extension): "/[{+", {"Content-Length":N}, "+}]/", then the message; N counts the
// message's UTF-8 bytes, the same unit as inbound, so a reader that frames by bytes never cuts a character.
//
// Nothing here logs frame bytes: a payload or a length line may hold a password. Only lengths reach the log.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace quenlockhelper::bridge {

class ProxyProtocol {
public:
    // The longest length line, not counting its line feed.
    static constexpr std::size_t kMaxLengthLine = 50;
    // The largest payload a frame may announce; a larger one fails the frame before any of it is held.
    static constexpr std::size_t kMaxPayload = 16u * 1024u * 1024u;

    enum class Failure {
        none,
        lineTooLong,    // more than 50 bytes before the line feed
        lineNotUtf8,    // the length line is not UTF-8
        missingPrefix,  // the line does not begin with "content-length:"
        badLength,      // not a decimal number, below 1, or overflowing
        overCap,        // a length above kMaxPayload
    };

    // One decoded frame: its payload, or a payload that was not UTF-8 (skipped; the connection goes on).
    struct Frame {
        hearthcore::SecretString payload;
        bool validUtf8 = true;
    };

    // Feeds bytes as they arrive, in any split; complete frames queue up in order. After a failure the decoder
    // takes nothing more: the connection is to be closed.
    class Decoder {
    public:
        // False once the stream failed (this call or an earlier one).
        bool feed(std::string_view bytes);
        bool failed() const { return failure_ != Failure::none; }
        Failure failure() const { return failure_; }
        // True while a frame has begun but not ended: the stream ending now cuts it short.
        bool midFrame() const { return !line_.empty() || inPayload_; }
        bool hasFrame() const { return !frames_.empty(); }
        Frame takeFrame();

    private:
        bool endLine();

        Failure failure_ = Failure::none;
        hearthcore::SecretString line_;
        bool inPayload_ = false;
        std::size_t expected_ = 0;
        hearthcore::SecretString payload_;
        std::deque<Frame> frames_;
    };

    // Parses the text of a length line (without its line feed) into N; Failure::none on success.
    static Failure parseLengthLine(std::string_view line, std::size_t &length);

    // The outbound frame of one message, ready for one write.
    static hearthcore::SecretString encodeFrame(std::string_view message);

    static const char *describe(Failure failure);
};

}  // namespace quenlockhelper::bridge
