#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <string>

#include "Hearthcore/Core/Foundation/Log.h"
#include "QuenlockHelper/Bridge/ProxyProtocol.h"

namespace quenlockhelper::bridge {
namespace {

using Failure = ProxyProtocol::Failure;

struct LineCase {
    const char *name;
    std::string stream;
    Failure failure;
    std::string message;  // the one message delivered when nothing failed
};

std::string pad(std::size_t lineBytes, std::size_t length) {
    // "content-length:" then the length with leading zeros up to `lineBytes` bytes before the line feed.
    std::string number = std::to_string(length);
    return "content-length:" + std::string(lineBytes - 15 - number.size(), '0') + number + "\n";
}

TEST(HelperBridgeFrames, LengthLineTable) {
    const LineCase cases[] = {
        {"plain", "content-length:5\nhello", Failure::none, "hello"},
        {"plus sign", "content-length:+5\nhello", Failure::none, "hello"},
        {"space after the colon", "content-length: 5\nhello", Failure::badLength, ""},
        {"capitals", "Content-Length:5\nhello", Failure::missingPrefix, ""},
        {"carriage return", "content-length:5\r\nhello", Failure::badLength, ""},
        {"zero", "content-length:0\n", Failure::badLength, ""},
        {"negative", "content-length:-3\n", Failure::badLength, ""},
        {"two signs", "content-length:+-3\n", Failure::badLength, ""},
        {"no number", "content-length:\n", Failure::badLength, ""},
        {"not a number", "content-length:five\n", Failure::badLength, ""},
        {"overflow", "content-length:99999999999999999999999\n", Failure::badLength, ""},
        {"no prefix", "length:5\nhello", Failure::missingPrefix, ""},
        {"line not UTF-8",
         "content-length:\xff"
         "5\n",
         Failure::lineNotUtf8, ""},
        {"50 bytes before the line feed", pad(50, 5) + "hello", Failure::none, "hello"},
        {"51 bytes before the line feed", pad(51, 5) + "hello", Failure::lineTooLong, ""},
        {"51 bytes without a line feed", std::string(51, 'x'), Failure::lineTooLong, ""},
        {"exactly the cap announced", "content-length:16777216\n", Failure::none, ""},
        {"one byte over the cap", "content-length:16777217\n", Failure::overCap, ""},
        {"far over the cap", "content-length:4294967296\n", Failure::overCap, ""},
    };
    for (const auto &c : cases) {
        // Whole, and one byte at a time as a slow TLS peer delivers it: the same outcome.
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : ""));
            ProxyProtocol::Decoder decoder;
            if (byteByByte) {
                for (char byte : c.stream) decoder.feed(std::string_view(&byte, 1));
            } else {
                decoder.feed(c.stream);
            }
            EXPECT_EQ(decoder.failure(), c.failure);
            if (!c.message.empty()) {
                ASSERT_TRUE(decoder.hasFrame());
                const auto frame = decoder.takeFrame();
                EXPECT_EQ(std::string(frame.payload.data(), frame.payload.size()), c.message);
                EXPECT_TRUE(frame.validUtf8);
            } else {
                EXPECT_FALSE(decoder.hasFrame());
            }
            // After a failure nothing more is taken, not even a well-formed frame.
            if (decoder.failed()) {
                EXPECT_FALSE(decoder.feed("content-length:2\nok"));
                EXPECT_FALSE(decoder.hasFrame());
            }
        }
    }
}

TEST(HelperBridgeFrames, BackToBackFramesInOrderAndANonUtf8PayloadSkippedNotFatal) {
    ProxyProtocol::Decoder decoder;
    ASSERT_TRUE(
        decoder.feed("content-length:3\none"
                     "content-length:2\n\xc3\x28"
                     "content-length:5\nthree"));
    ASSERT_FALSE(decoder.failed());
    std::vector<std::pair<std::string, bool>> frames;
    while (decoder.hasFrame()) {
        auto frame = decoder.takeFrame();
        frames.emplace_back(std::string(frame.payload.data(), frame.payload.size()), frame.validUtf8);
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], std::make_pair(std::string("one"), true));
    EXPECT_FALSE(frames[1].second);
    EXPECT_EQ(frames[2], std::make_pair(std::string("three"), true));
    EXPECT_FALSE(decoder.midFrame());
    decoder.feed("content-length:4\nab");
    EXPECT_TRUE(decoder.midFrame());
}

TEST(HelperBridgeFrames, AnnouncesTheMessagesUtf8Bytes) {
    EXPECT_EQ(std::string(ProxyProtocol::encodeFrame("{\"a\":1}").c_str()), "/[{+{\"Content-Length\":7}+}]/{\"a\":1}");
    // "é" is two bytes (nine characters, ten bytes): the length counts both, as an inbound reader framing by bytes
    // needs.
    const std::string accented = "{\"n\":\"\xc3\xa9\"}";
    EXPECT_EQ(std::string(ProxyProtocol::encodeFrame(accented).c_str()), "/[{+{\"Content-Length\":10}+}]/" + accented);
    // A frame the decoder's rules would cut wrongly if the length counted characters: the announced length
    // reaches exactly the end of the message.
    const std::string frame = ProxyProtocol::encodeFrame("\xf0\x9f\x94\x91 key").c_str();
    const auto close = frame.find("+}]/");
    EXPECT_EQ(frame.size() - close - 4, 8u);
    EXPECT_NE(frame.find("\"Content-Length\":8}"), std::string::npos);
}

TEST(HelperBridgeFrames, LogsLengthsNeverFrameBytes) {
    std::ostringstream lines;
    auto previous = hearthcore::log();
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
    logger->set_level(spdlog::level::trace);
    hearthcore::setLog(logger);
    {
        ProxyProtocol::Decoder good;
        good.feed("content-length:16\n{\"pw\":\"hunter2\"}");
        ProxyProtocol::Decoder badLine;
        badLine.feed("content-length:tiger-lily\n");
        ProxyProtocol::Decoder longLine;
        longLine.feed("content-length:" + std::string(40, '7') + "swordfish");
        ProxyProtocol::Decoder noPrefix;
        noPrefix.feed("opensesame\n");
    }
    hearthcore::setLog(previous);
    const std::string text = lines.str();
    EXPECT_NE(text.find("16 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("length line of 25 bytes"), std::string::npos) << text;
    for (const char *secret : {"hunter2", "tiger", "swordfish", "opensesame", "7777"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
    }
}

}  // namespace
}  // namespace quenlockhelper::bridge
