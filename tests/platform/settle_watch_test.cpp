/*
 * Drives SettleWatch through lists of events and compares the step returned for each. Opening a
 * vault arms it, the first index_delta reply starts a wait, activity during the wait starts it
 * anew, and its end gives a single release. No clock is involved, since the end of the wait is
 * itself an event.
 */
#include "platform/gtk/settle_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::platform::gtk {
namespace {

// Events: "call:NAME", "reply:NAME", "input", "timer" (the wait ran out). Each gives one step.
std::vector<SettleStep> run(SettleWatch& watch, const std::vector<std::string>& events) {
    // One step per event in the same order, so the position of a difference points to its event.
    std::vector<SettleStep> steps;
    for (const std::string& e : events) {
        // The prefix is cut by length, 5 for "call:" and 6 for "reply:". Any text not recognised
        // counts as the timer, so a misspelt event would go unnoticed.
        if (e.starts_with("call:"))
            steps.push_back(watch.call(e.substr(5)));
        else if (e.starts_with("reply:"))
            steps.push_back(watch.replied(e.substr(6)));
        else if (e == "input")
            steps.push_back(watch.input());
        else
            steps.push_back(watch.wait_over());
    }
    return steps;
}

using S = SettleStep;

TEST(SettleWatch, OneReleaseForEachVaultOpeningAfterItsFirstIndexAndQuiet) {
    struct Case {
        const char* what;
        std::vector<std::string> events;
        std::vector<SettleStep> steps;
    };
    // A repeated start_wait means that the wait begins again. The reply to vault_open gives none,
    // as only the index reply starts the wait. After cancel_wait a timer that still fires gives
    // none too, so it cannot release before the second opening has its own index.
    const std::vector<Case> cases = {
        {"opening, first index, quiet",
         {"call:vault_open", "reply:vault_open", "call:index_delta", "reply:index_delta", "timer"},
         {S::none, S::none, S::none, S::start_wait, S::release}},
        {"no index without an opening",
         {"call:index_delta", "reply:index_delta", "input", "timer"},
         {S::none, S::none, S::none, S::none}},
        {"calls, replies and input while waiting put it off; a late timer after the release is "
         "ignored",
         {"call:vault_open", "reply:index_delta", "call:note_read", "input", "reply:note_read",
          "timer", "timer"},
         {S::none, S::start_wait, S::start_wait, S::start_wait, S::start_wait, S::release,
          S::none}},
        {"once per opening: later indexes and input do not release again",
         {"call:vault_open", "reply:index_delta", "timer", "call:index_delta", "reply:index_delta",
          "input", "timer"},
         {S::none, S::start_wait, S::release, S::none, S::none, S::none, S::none}},
        {"a second opening while waiting cancels the wait and waits for its own index",
         {"call:vault_open", "reply:index_delta", "call:vault_open", "timer", "reply:index_delta",
          "timer"},
         {S::none, S::start_wait, S::cancel_wait, S::none, S::start_wait, S::release}},
        {"another opening later arms it again",
         {"call:vault_open", "reply:index_delta", "timer", "call:vault_open", "reply:index_delta",
          "timer"},
         {S::none, S::start_wait, S::release, S::none, S::start_wait, S::release}},
    };
    for (const Case& c : cases) {
        // A new watch for each case, so nothing armed earlier carries over.
        SettleWatch watch;
        EXPECT_EQ(run(watch, c.events), c.steps) << c.what;
        // Each case ends at rest, including the one in which no vault was opened.
        EXPECT_FALSE(watch.pending()) << c.what;
    }
}

}  // namespace
}  // namespace korvane::platform::gtk
