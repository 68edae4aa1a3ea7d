// A transport that records what the proxies send and answers from a script, and a readable form of the values
// that crossed, so a table row can name a message, its arguments and what the caller got.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/ProcessLink/LinkFrame.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "Quenlock/Link/AgentTransport.h"

namespace quenlock::testing {

// "none", texts quoted, objects by class name, lists in brackets, dictionaries in braces.
std::string show(const hearthcore::archive::Value &value);
std::string show(const hearthcore::link::Values &values);
// "error <case>" with a general error's message, for a failed result.
std::string show(const hearthcore::SharedError &error);

class RecordingTransport final : public AgentTransport {
public:
    struct Sent {
        std::string selector;
        std::string arguments;  // shown
        bool oneWay = false;
    };

    // Every message is checked against the helper's contract and its arguments archived and read back as the
    // link would; a message that would not cross is recorded with the reason in place of its arguments.
    hearthcore::Future<hearthcore::link::Values> call(std::string_view selector,
                                                      hearthcore::link::Values arguments) override;
    bool send(std::string_view selector, hearthcore::link::Values arguments) override;

    // The reply to the next calls of `selector`; without one, a reply of no values.
    void reply(const std::string &selector, hearthcore::Result<hearthcore::link::Values> result);
    // Calls of `selector` stay unanswered until answer().
    void hold(const std::string &selector);
    void answer(const std::string &selector, hearthcore::link::Values values);

    std::vector<Sent> sent() const;
    std::string lastMessage() const;  // "selector(arguments)", or "" when nothing was sent
    void clear();

private:
    Sent record(std::string_view selector, const hearthcore::link::Values &arguments, bool oneWay);

    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    std::map<std::string, hearthcore::Result<hearthcore::link::Values>, std::less<>> replies_;
    std::map<std::string, std::vector<hearthcore::Promise<hearthcore::link::Values>>, std::less<>> held_;
};

}  // namespace quenlock::testing
