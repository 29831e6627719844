// The quick-capture grab through keybinder: an X11 key grab on the root window. Under Wayland
// no such grab exists and registration is refused.
#include <keybinder.h>

#include <future>
#include <mutex>
#include <vector>

#include "platform/gtk/desktop.hpp"

namespace korvane::platform {
namespace {

struct Grabs {
    std::function<void()> on_press;
    std::vector<std::string> bound;  // the keystrings we hold
    bool initialised = false;
};
Grabs& grabs() {
    static Grabs* g = new Grabs;
    return *g;
}

void on_hotkey(const char*, void*) {
    if (auto& g = grabs(); g.on_press) g.on_press();
}

// keybinder must be driven from the main loop; callers elsewhere wait for the answer.
Status on_main_and_wait(std::function<Status()> work) {
    if (g_main_context_is_owner(g_main_context_default())) return work();
    auto promise = std::make_shared<std::promise<Status>>();
    auto answer = promise->get_future();
    run_on_main([promise, work = std::move(work)] { promise->set_value(work()); });
    // A main loop that is shutting down never answers.
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return fail(ErrorKind::Io, "the window host did not answer");
    return answer.get();
}

}  // namespace

ShortcutBackend keybinder_backend(std::function<void()> on_press) {
    grabs().on_press = std::move(on_press);
    ShortcutBackend backend;
    backend.unregister_all = [] {
        return on_main_and_wait([]() -> Status {
            auto& g = grabs();
            for (const auto& keystring : g.bound) keybinder_unbind_all(keystring.c_str());
            g.bound.clear();
            return {};
        });
    };
    backend.register_accelerator = [](const Accelerator& accelerator) {
        return on_main_and_wait([keystring = gtk_accelerator(accelerator)]() -> Status {
            auto& g = grabs();
            if (!g.initialised) {
                keybinder_init();
                g.initialised = true;
            }
            if (!keybinder_supported())
                return fail(ErrorKind::Io, "global shortcuts need an X11 session");
            if (!keybinder_bind(keystring.c_str(), on_hotkey, nullptr))
                return fail(ErrorKind::Io, "the keys are taken by another program");
            g.bound.push_back(keystring);
            return {};
        });
    };
    return backend;
}

}  // namespace korvane::platform
