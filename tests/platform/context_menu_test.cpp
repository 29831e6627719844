/*
 * Follows a context menu from the native items to the page and back. The filter keeps spelling
 * suggestions and one dictionary command; the bridge sends them to the page under a request id,
 * and the page answers with context_menu_ack and then context_menu_select. Each request also
 * starts two waits, which the fixture stores and fires by hand: the first settles whether the
 * native menu is shown, the second ends a request that got no choice. The outcomes list shows
 * which handlers ran and in what order.
 */
#include "platform/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/commands.hpp"

namespace korvane::platform {
namespace {

TEST(ContextMenuItems, KeepsFiveSuggestionsAndTheLastDictionaryItem) {
    // Items are recognised by their first field in any letter case, and the dictionary command
    // even inside a longer name such as xAddToDictionaryX. Cut and Paste match neither kind and
    // are dropped.
    std::vector<NativeMenuItem> items = {
        {"cut", "Cut", 1},
        {"SpellCheckSuggestion", "alpha", 10},
        {"spellcheckSuggestion", "beta", 11},
        {"addToDictionary", "Add", 20},
        {"spellcheck", "gamma", 12},
        {"spellcheck", "delta", 13},
        {"spellcheck", "epsilon", 14},
        {"spellcheck", "zeta", 15},
        {"xAddToDictionaryX", "Add too", 21},
        {"paste", "Paste", 2},
    };
    auto menu = filter_context_menu_items(items);
    // Six items qualify as suggestions; the first five are kept in their order and "zeta" falls
    // away.
    ASSERT_EQ(menu.suggestions.size(), 5u);
    EXPECT_EQ(menu.suggestions[0].label, "alpha");
    EXPECT_EQ(menu.suggestions[4].id, 14);
    // Both 20 and 21 match, and the later one wins.
    EXPECT_EQ(menu.add_to_dictionary_id, 21);

    EXPECT_EQ(context_menu_request_json({"cm_1", -3, 4, menu}),
              R"({"requestId":"cm_1","x":-3,"y":4,"suggestions":[{"id":10,"label":"alpha"},)"
              R"({"id":11,"label":"beta"},{"id":12,"label":"gamma"},{"id":13,"label":"delta"},)"
              R"({"id":14,"label":"epsilon"}],"addToDictionaryId":21})");
    // Without a dictionary item the key is left out, not written as null.
    EXPECT_EQ(context_menu_request_json({"cm_2", 0, 0, filter_context_menu_items({})}),
              R"({"requestId":"cm_2","x":0,"y":0,"suggestions":[]})");
}

// A bridge whose waits run only when the test fires them.
struct BridgeFixture : ::testing::Test {
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> task;
    };
    // Declared before the bridge, whose callbacks write into these lists; members are destroyed in
    // reverse order, so the lists outlive it.
    std::vector<Timer> timers;
    std::vector<std::string> events;
    std::vector<std::string> outcomes;
    ContextMenuBridge bridge{
        ContextMenuTiming{kContextMenuAckWait, kContextMenuReleaseWait,
                          [this](std::chrono::milliseconds d, std::function<void()> t) {
                              timers.push_back({d, std::move(t)});
                          }},
        [this](std::string_view name, std::string_view payload) {
            events.push_back(std::string(name) + " " + std::string(payload));
        }};

    // Opens a request at (5, 6) without suggestions and returns its id. The handlers only note
    // that they were called.
    std::string open() {
        ContextMenuHandlers handlers;
        handlers.apply = [this](std::optional<std::int32_t> id) {
            outcomes.push_back(id ? "apply " + std::to_string(*id) : "apply none");
        };
        handlers.show_native = [this] { outcomes.push_back("native"); };
        handlers.suppress = [this] { outcomes.push_back("suppress"); };
        return bridge.open_request(5, 6, {}, handlers);
    }
    // Timers of request n (0-based): the acknowledgement check, then the release.
    void fire_ack_check(std::size_t n) { timers.at(2 * n).task(); }
    // Each request adds two timers, so request 1 owns entries 2 and 3. at() throws if a timer was
    // not scheduled.
    void fire_release(std::size_t n) { timers.at(2 * n + 1).task(); }
    // Goes through the registered commands with JSON text, so reading the arguments is tested
    // along with the bridge.
    CommandResult call(std::string name, std::string args) {
        return testing::run(context_menu_commands(bridge), name, VaultServices{}, std::move(args));
    }
};

TEST_F(BridgeFixture, RequestIsPendingBeforeThePageHearsOfIt) {
    std::size_t pending_at_emit = 0;
    // The emit callback runs inside open_request and counts the pending requests at that moment. A
    // request stored only afterwards would be unknown to a page that answers at once.
    ContextMenuBridge b{
        ContextMenuTiming{{}, {}, [](auto, auto) {}},
        [&](std::string_view, std::string_view) { pending_at_emit = b.pending_count(); }};
    (void)b.open_request(0, 0, {}, {});
    EXPECT_EQ(pending_at_emit, 1u);
}

TEST_F(BridgeFixture, AcknowledgedThenChosen) {
    const auto id = open();
    EXPECT_EQ(id, "cm_1");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              R"(native-context-menu {"requestId":"cm_1","x":5,"y":6,"suggestions":[]})");
    EXPECT_EQ(timers[0].delay, kContextMenuAckWait);
    EXPECT_EQ(timers[1].delay, kContextMenuReleaseWait);

    EXPECT_EQ(call("context_menu_ack", R"({"requestId":"cm_1"})"), "null");
    // The "suppress" outcome comes from this check, which finds the request acknowledged, and not
    // from the acknowledgement itself.
    fire_ack_check(0);
    EXPECT_EQ(call("context_menu_select", R"({"requestId":"cm_1","commandId":11})"), "null");
    fire_release(0);
    // The request was settled by the first choice, so this one gets the same "null" answer but
    // adds no outcome.
    EXPECT_EQ(call("context_menu_select", R"({"requestId":"cm_1","commandId":12})"), "null");
    EXPECT_EQ(outcomes, (std::vector<std::string>{"suppress", "apply 11"}));
    EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST_F(BridgeFixture, ClosedMenuAppliesNothing) {
    // A null commandId and an absent one both mean that nothing was chosen. The two texts name
    // cm_1 and cm_2, the ids of the two passes.
    for (const char* args :
         {R"({"requestId":"cm_1","commandId":null})", R"({"requestId":"cm_2"})"}) {
        const auto id = open();
        (void)call("context_menu_ack", R"({"requestId":")" + id + "\"}");
        EXPECT_EQ(call("context_menu_select", args), "null");
    }
    // No "suppress" appears, because the choice came before the acknowledgement check was fired.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"apply none", "apply none"}));
}

TEST_F(BridgeFixture, UnacknowledgedShowsTheNativeMenuAndALateChoiceDoesNothing) {
    open();
    // Nothing was acknowledged, so the native menu is shown and the request ends. The choice and
    // the release that follow find nothing to act on.
    fire_ack_check(0);
    EXPECT_EQ(call("context_menu_select", R"({"requestId":"cm_1","commandId":3})"), "null");
    fire_release(0);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"native"}));
}

TEST_F(BridgeFixture, AcknowledgedButNeverChosenIsReleasedWithoutACommand) {
    open();
    (void)call("context_menu_ack", R"({"requestId":"cm_1"})");
    fire_ack_check(0);
    // The release ends the request by applying no command, so the native side is not left waiting
    // for an answer.
    fire_release(0);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"suppress", "apply none"}));
}

TEST_F(BridgeFixture, IdsCountUpWhateverHappenedBefore) {
    open();
    fire_ack_check(0);
    open();
    (void)call("context_menu_select", R"({"requestId":"cm_2"})");
    // The first request ended in the native menu and the second in a choice without
    // acknowledgement; neither number is used again.
    EXPECT_EQ(open(), "cm_3");
    (void)call("context_menu_ack", R"({"requestId":"cm_9"})");  // unknown: ignored
    // Only cm_3 is still open.
    EXPECT_EQ(bridge.pending_count(), 1u);
}

TEST_F(BridgeFixture, BadArgumentsAreRefused) {
    struct Case {
        const char* name;
        const char* args;
        const char* key;
    } cases[] = {
        {"context_menu_ack", "{}", "requestId"},
        {"context_menu_ack", R"({"requestId":7})", "requestId"},
        {"context_menu_select", R"({"requestId":"cm_1","commandId":"x"})", "commandId"},
        {"context_menu_select", R"({"requestId":"cm_1","commandId":4294967296})", "commandId"},
    };
    // No request is open here, so the arguments are checked before the id is looked up. 4294967296
    // is 2^32 and does not fit a 32-bit id; cut down to 32 bits it would pass as 0.
    for (const auto& c : cases) {
        auto result = call(c.name, c.args);
        ASSERT_FALSE(result) << c.args;
        // get_if gives null when the error is of another kind, hence the check before key is read.
        auto* invalid = std::get_if<InvalidArgs>(&result.error());
        ASSERT_TRUE(invalid) << c.args;
        EXPECT_EQ(invalid->key, c.key);
    }
}

}  // namespace
}  // namespace korvane::platform
