// The contracts of the process link, as one table each: every message of the helper's interface (`AgentProtocol`,
// the app calls it) and every callback of the app's interface (`ClientAgentProtocol`, the helper calls it), with
// its arguments, its reply and the classes each position may hold. Both sides build on these tables alone: the
// sender checks what it sends against them, the receiver decodes each position under its classes, and the server
// answers with the table's fill values when an operation fails. Nothing else says what crosses the link.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"

namespace hearthcore::link {

// What one argument or reply value is. Texts, flags, integers and dates are plain values; a URL crosses as its
// text; a text dictionary maps texts to texts; a property list is any plain value; objects and object arrays name
// their classes.
enum class Kind { text, flag, integer, date, url, textDictionary, propertyList, object, objectArray, textArray };

struct HEARTHCORE_EXPORT Position {
    Kind kind = Kind::text;
    bool optional = false;  // null is a value here
    std::string name;
    // For objects and object arrays: the declared class and every class that descends from it.
    archive::ClassList declared;
    // What the receiving side's decoder accepts here: the permitted classes and their descendants, narrowed to
    // the declared ones, and "NSArray" where an array may stand.
    archive::ClassList allowed;
    // What a failed reply carries here.
    archive::Value failValue;
    // A list of search results, admitted as such: in a reply it crosses as compact rows (SearchRows.h), not as
    // an archive.
    bool rows = false;
};

struct HEARTHCORE_EXPORT MessageSpec {
    int number = 0;  // in declaration order, from 1
    std::string selector;
    std::vector<Position> arguments;
    std::vector<Position> reply;  // the reply's values, without its error
    bool oneWay = false;
    bool replyHasError = true;  // false for the few replies without an error
};

// A message answered with one list of search results, which may cross as rows.
inline bool answeredWithResults(const MessageSpec *spec) {
    return spec != nullptr && !spec->oneWay && spec->reply.size() == 1 && spec->reply[0].rows;
}

class HEARTHCORE_EXPORT Protocol {
public:
    Protocol(std::string name, std::vector<MessageSpec> messages);
    const std::string &name() const { return name_; }
    const std::vector<MessageSpec> &messages() const { return messages_; }
    // The message with this selector, or nullptr.
    const MessageSpec *find(std::string_view selector) const;

private:
    std::string name_;
    std::vector<MessageSpec> messages_;
};

// The helper's interface: 102 messages, 10 of them one-way.
HEARTHCORE_EXPORT const Protocol &agentProtocol();
// The app's interface: 14 one-way callbacks.
HEARTHCORE_EXPORT const Protocol &clientAgentProtocol();

// `classes` with every class that descends from one of them ("VaultItem" brings "LoginItem",
// "Hearthcore.CreditCardItem" and "Hearthcore.NoteItem"), in a fixed order.
HEARTHCORE_EXPORT archive::ClassList withSubclasses(const archive::ClassList &classes);

// Nothing when `value` fits `position`; otherwise why not. `missingRequired` is set when the value is null where
// the position needs one.
HEARTHCORE_EXPORT std::optional<std::string> checkValue(const Position &position, const archive::Value &value,
                                                        bool *missingRequired = nullptr);

}  // namespace hearthcore::link
