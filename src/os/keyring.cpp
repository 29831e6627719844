// The Secret Service backend of the credential store, on libsecret. Entries carry the attributes
// {service, account}; the secret is the value's UTF-8 text.
#include <libsecret/secret.h>
#include <spdlog/spdlog.h>

#include <string>
#include <string_view>

#include "os/credentials.hpp"

namespace korvane::os {
namespace {

// The schema lives in a function-local static, so the pointer handed to libsecret stays valid for
// every call. SECRET_SCHEMA_DONT_MATCH_NAME makes searches go by the attributes alone, so an entry
// is found by service and account even if it was stored under another schema name. The null
// attribute name ends the list.
const SecretSchema* schema() {
    static const SecretSchema s = {"com.korvane.app.sync.Credential",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// What the user reads when no keyring can be reached: one sentence that says what to start. The
// library's own text, which names D-Bus internals, goes to the log only.
constexpr std::string_view kNoKeyringOnBus =
    "no keyring is running; start one (for example with \"gnome-keyring-daemon --start\") "
    "and try again.";
// Given by check_bus when there is no bus to talk to; the text above is for a bus that answers but
// has no keyring service behind it.
constexpr std::string_view kNoSessionBus =
    "no keyring is running, as this session has no D-Bus session bus; start Korvane from a "
    "desktop session, or run it under \"dbus-run-session\" with gnome-keyring-daemon started.";

// The view covers a whole string literal, so data() is null-terminated and can go to the C
// interface. A constant built from part of a string would break this.
const char* service() {
    return kCredentialService.data();
}

// Says plainly which piece is missing when the keyring cannot be reached at all.
SecretBackend::Failure failure_of(GError* error) {
    // Takes ownership of the error and frees it, so callers must not touch it afterwards; the
    // message is copied first. A null error is accepted and reads as "unknown error", which covers
    // a store that fails without setting one.
    SecretBackend::Failure f;
    std::string text = error && error->message ? error->message : "unknown error";
    // These codes mean the bus works but the service has no owner or could not be started, so the
    // stage becomes Open. Other errors keep the default stage, Operation, and carry the library's
    // text.
    if (error && error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
         error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
         error->code == G_DBUS_ERROR_SPAWN_FAILED ||
         error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_NO_SERVER)) {
        f.stage = SecretBackend::Failure::Stage::Open;
        f.text = std::string(kNoKeyringOnBus);
        spdlog::warn("keyring: no Secret Service on the session bus: {}", text);
    } else {
        f.text = std::move(text);
    }
    if (error) g_error_free(error);
    return f;
}

// The session bus comes first: without it no keyring can be reached.
std::optional<SecretBackend::Failure> check_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
        // The connection was wanted only as proof that the bus can be reached, so the reference is
        // given back at once.
        g_object_unref(bus);
        return std::nullopt;
    }
    SecretBackend::Failure f;
    f.stage = SecretBackend::Failure::Stage::Open;
    f.text = std::string(kNoSessionBus);
    spdlog::warn("keyring: no D-Bus session bus: {}",
                 error && error->message ? error->message : "unknown error");
    if (error) g_error_free(error);
    return f;
}

// Holds no state of its own; the bus is checked again at the start of each call, so an unreachable
// bus gets its own message before libsecret is asked.
class KeyringBackend final : public SecretBackend {
  public:
    Outcome<Stored> get(const std::string& entry) override {
        if (auto f = check_bus()) return std::unexpected(*f);
        GError* error = nullptr;
        // The binary lookup returns raw bytes with a length, so a secret that is not text can be
        // reported as Undecodable rather than taken for a missing one.
        SecretValue* value = secret_password_lookup_binary_sync(
            schema(), nullptr, &error, "service", service(), "account", entry.c_str(), nullptr);
        if (error) return std::unexpected(failure_of(error));
        // Null without an error means that no entry matched; a default Stored has the state
        // Missing.
        if (!value) return Stored{};
        gsize len = 0;
        const gchar* bytes = secret_value_get(value, &len);
        Stored stored;
        // Validation also rejects embedded NUL bytes. An empty secret is valid and comes back as
        // Found with an empty value.
        if (g_utf8_validate_len(bytes, len, nullptr)) {
            stored.state = Stored::State::Found;
            stored.value.assign(bytes, len);
        } else {
            stored.state = Stored::State::Undecodable;
        }
        // The bytes belong to this value, so it is released after they have been copied.
        secret_value_unref(value);
        return stored;
    }

    Outcome<void> set(const std::string& entry, const std::string& value) override {
        if (auto f = check_bus()) return std::unexpected(*f);
        GError* error = nullptr;
        // The label is for people looking through a keyring manager, and lookups do not use it.
        // Entry "webdav:home" is shown as "webdav:home.com.korvane.app.sync".
        std::string label = entry + "." + std::string(kCredentialService);
        // Storing under attributes that already exist in the collection updates that item, so
        // writing an entry twice does not leave two.
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 value.c_str(), nullptr, &error, "service",
                                                 service(), "account", entry.c_str(), nullptr);
        if (!ok || error) return std::unexpected(failure_of(error));
        return {};
    }

    Outcome<bool> remove(const std::string& entry) override {
        if (auto f = check_bus()) return std::unexpected(*f);
        GError* error = nullptr;
        gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service",
                                                      service(), "account", entry.c_str(), nullptr);
        // The call returns FALSE both on failure and when nothing matched, so the error has to be
        // ruled out before the result is read as "nothing to remove".
        if (error) return std::unexpected(failure_of(error));
        return removed != FALSE;
    }
};

}  // namespace

std::shared_ptr<SecretBackend> keyring_backend() {
    static auto backend = std::make_shared<KeyringBackend>();
    return backend;
}

}  // namespace korvane::os
