// When a vault's opening is over: the page has received the vault's first index and the window
// has been quiet since, with no call from the page and no input.
#pragma once

#include <string_view>

namespace korvane::platform::gtk {

// How long the window stays quiet after the first index before the opening counts as over.
constexpr unsigned kSettleQuietMs = 5000;

// What the owner of the quiet timer does after an event.
enum class SettleStep { none, start_wait, cancel_wait, release };

// One release for each opening of a vault: the opening arms it, the reply carrying the first
// index starts the quiet wait, a call, a reply or an input while waiting starts the wait again, and
// the wait running out gives the release. Anything after that waits for the next opening.
class SettleWatch {
  public:
    SettleStep call(std::string_view command) {
        if (command == "vault_open") {
            const bool waited = stage_ == Stage::waiting;
            stage_ = Stage::armed;
            return waited ? SettleStep::cancel_wait : SettleStep::none;
        }
        return stage_ == Stage::waiting ? SettleStep::start_wait : SettleStep::none;
    }
    // A reply handed to the page; those of calls made while nothing is pending need not be.
    SettleStep replied(std::string_view command) {
        if (stage_ == Stage::armed && command == "index_delta") stage_ = Stage::waiting;
        return stage_ == Stage::waiting ? SettleStep::start_wait : SettleStep::none;
    }
    SettleStep input() const {
        return stage_ == Stage::waiting ? SettleStep::start_wait : SettleStep::none;
    }
    SettleStep wait_over() {
        if (stage_ != Stage::waiting) return SettleStep::none;
        stage_ = Stage::idle;
        return SettleStep::release;
    }
    bool pending() const { return stage_ != Stage::idle; }

  private:
    enum class Stage { idle, armed, waiting };
    Stage stage_ = Stage::idle;
};

}  // namespace korvane::platform::gtk
