// The contract tables: their size and one-way messages, and the classes the positions admit where the readings
// of the contract had to be chosen.
#include <set>

#include "tests/Core/ProcessLink/link_support.h"

namespace hearthcore::linktest {
namespace {

TEST(LinkSchema, TheContractsHoldTheirMessagesInDeclarationOrder) {
    const auto &agent = agentProtocol().messages();
    ASSERT_EQ(agent.size(), 103u);
    EXPECT_EQ(agent.front().selector, "getAgentInfo:");
    EXPECT_EQ(agent[54].selector, "postVaultSnapshotWithLoginItemsCount:creditCardItemsCount:noteItemsCount::");
    EXPECT_EQ(agent[101].selector, "shouldUpdatePSL:");
    EXPECT_EQ(agent.back().selector, "getUnsyncedVaultItemsCount:");
    std::set<std::string> oneWay, withoutError, selectors;
    for (size_t i = 0; i < agent.size(); ++i) {
        EXPECT_EQ(agent[i].number, int(i) + 1);
        selectors.insert(agent[i].selector);
        if (agent[i].oneWay) oneWay.insert(agent[i].selector);
        if (!agent[i].oneWay && !agent[i].replyHasError) withoutError.insert(agent[i].selector);
    }
    EXPECT_EQ(selectors.size(), agent.size());
    EXPECT_EQ(oneWay, (std::set<std::string>{"cancelSync", "installSafari", "setPendingCommand:", "setupUpdater:",
                                             "cancelExport", "forwardMessage:", "copyToClipboard:",
                                             "registerWithMessages:", "registerWithMessage:", "postAction:message:"}));
    EXPECT_EQ(withoutError, (std::set<std::string>{"getAgentInfo:", "getPendingCommand:", "getName:"}));

    const auto &client = clientAgentProtocol().messages();
    ASSERT_EQ(client.size(), 14u);
    EXPECT_EQ(client.front().selector, "appCommandReceivedWithAppCommand:");
    EXPECT_EQ(client.back().selector, "browserExtensionInstalled:");
    for (const auto &m : client) EXPECT_TRUE(m.oneWay) << m.selector;
}

TEST(LinkSchema, PositionsAdmitTheirClassesAndTheirDescendants) {
    const std::string array(archive::kArrayClass);
    const archive::ClassList items = {VaultItem::kClassName, LoginItem::kClassName, CreditCardItem::kClassName,
                                      NoteItem::kClassName};
    auto with = [](std::string first, archive::ClassList rest) {
        rest.insert(rest.begin(), std::move(first));
        return rest;
    };
    struct Case {
        std::string selector;
        bool reply;
        size_t index;
        archive::ClassList allowed;
    };
    const std::vector<Case> cases = {
        // Items of every kind, where an item is declared, on both sides and in arrays.
        {"deleteVaultItem:notifyChange:reply:", false, 0, items},
        {"restoreVaultItem:notifyChange:reply:", true, 0, items},
        {"getTrashedItems:", true, 0, with(array, items)},
        {"bulkInsertVaultItems:reply:", false, 0, with(array, items)},
        {"bulkInsertVaultItems:reply:", true, 0, with(array, items)},
        {"vaultItemChangedUpdateItem:new:", false, 1, items},
        // Exactly the declared class where it has no descendants.
        {"getLoginContent:reply:", false, 0, {LoginItem::kClassName}},
        {"getNoteContent:reply:", true, 0, {NoteItemContent::kClassName}},
        {"generateOTPWithValue::", true, 0, {OTPToken::kClassName}},
        // Lists with their element classes; property lists without any.
        {"importCsvItems:reply:", false, 0, {array, UnimportedItem::kClassName}},
        {"getCsvUnimportedItems:reply:", true, 0, {array, UnimportedItem::kClassName}},
        {"getAllAchievements:", true, 0, {array, Achievement::kClassName}},
        {"registerWithMessages:", false, 0, {array, InAppMessage::kClassName}},
        {"search:isUserInitiated:type:reply:", true, 0, {array, SearchItemResult::kClassName}},
        {"getBrowsers:", true, 0, {array}},
        {"setUserSettingsValue:for::", false, 0, {array}},
        {"verifyPassword::", false, 0, {}},
    };
    for (const auto &c : cases) {
        const MessageSpec *m = agentProtocol().find(c.selector);
        if (!m) m = clientAgentProtocol().find(c.selector);
        ASSERT_TRUE(m) << c.selector;
        const auto &positions = c.reply ? m->reply : m->arguments;
        ASSERT_LT(c.index, positions.size()) << c.selector;
        EXPECT_EQ(positions[c.index].allowed, c.allowed)
            << c.selector << (c.reply ? " reply " : " argument ") << c.index;
    }
}

TEST(LinkFrameWipe, AWipedPartKeepsItsBufferAndNoByteOfIt) {
    auto parts = archiveParts({"correct horse battery staple", true});
    ASSERT_NE(parts[0].find("correct horse"), std::string::npos);
    const char *buffer = parts[0].data();
    const size_t size = parts[0].size();
    wipe(parts);
    EXPECT_EQ(parts[0].data(), buffer);
    EXPECT_TRUE(parts[0].empty());
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], '\0') << i;
}

TEST(LinkFrameWipe, ServedValuesLoseEveryTextWhereverItSits) {
    Values values = {Value("correct horse battery staple"), Value(archive::Array{"new device key"}),
                     Value(archive::Dictionary{{"otp", "JBSWY3DPEHPK3PXP"}}), Value(int64_t(7))};
    std::vector<std::pair<const char *, size_t>> buffers;
    auto &array = std::get<archive::Array>(values[1].v);
    auto &dictionary = std::get<archive::Dictionary>(values[2].v);
    for (std::string *s : {&std::get<std::string>(values[0].v), &std::get<std::string>(array[0].v),
                           &std::get<std::string>(dictionary[0].second.v)})
        buffers.emplace_back(s->data(), s->size());
    wipeTexts(values);
    for (const auto &[buffer, size] : buffers)
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], '\0') << i;
    EXPECT_TRUE(std::get<std::string>(values[0].v).empty());
    EXPECT_EQ(values[3], Value(int64_t(7)));
}

TEST(LinkFrameCodec, FramesCarryTheirFieldsAndTheErrorForm) {
    Frame reply;
    reply.kind = FrameKind::reply;
    reply.id = 42;
    reply.selector = "getVaultStatus:";
    reply.parts = archiveParts({int64_t(1)});
    reply.error = SharedError::persistenceError(PersistenceError::keyNotFound).toLinkError();
    std::string error;
    auto back = decodeFrame(encodeFrame(reply), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->kind, FrameKind::reply);
    EXPECT_EQ(back->id, 42);
    EXPECT_EQ(back->parts, reply.parts);
    ASSERT_TRUE(back->error);
    EXPECT_TRUE(SharedError::fromLinkError(*back->error)
                    .isExactly(SharedError::persistenceError(PersistenceError::keyNotFound)));

    // Frames without their fields, or with objects outside their parts, are no frames.
    auto dict = [](archive::Dictionary d) { return archive::archiveValue(Value(std::move(d))); };
    const std::vector<std::pair<const char *, std::string>> bad = {
        {"no kind", dict({{"id", 1}, {"selector", "x"}, {"parts", archive::Array{}}})},
        {"an unknown kind", dict({{"kind", "shout"}, {"id", 1}, {"selector", "x"}, {"parts", archive::Array{}}})},
        {"a call without id", dict({{"kind", "call"}, {"selector", "x"}, {"parts", archive::Array{}}})},
        {"parts that are numbers", dict({{"kind", "send"}, {"selector", "x"}, {"parts", archive::Array{1}}})},
        {"an object in the frame", dict({{"kind", "send"},
                                         {"selector", "x"},
                                         {"parts", archive::Array{}},
                                         {"extra", Value(sampleObject(LoginItem::kClassName))}})},
        {"a malformed error",
         dict({{"kind", "reply"}, {"id", 1}, {"selector", "x"}, {"parts", archive::Array{}}, {"error", "oops"}})},
    };
    for (const auto &[what, bytes] : bad) {
        std::string why;
        EXPECT_FALSE(decodeFrame(bytes, why)) << what;
        EXPECT_FALSE(why.empty()) << what;
    }
}

}  // namespace
}  // namespace hearthcore::linktest
