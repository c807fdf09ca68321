/*
 * Looks up a credential by its target attribute through libsecret's blocking call, only when a
 * session bus can be reached. A watchdog thread cancels the look-up after ten seconds, and every
 * failure, cancellation or missing entry answers nothing.
 */
#include "platform/secret_service_store.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace zp::platform {
namespace {

constexpr auto kLookupLimit = std::chrono::seconds(10);

const SecretSchema* credential_schema() {
    // The static keeps the schema alive for every call; it matches on the target string alone, and
    // the null entry ends the attribute list.
    static const SecretSchema schema = {
        "dad.azudoviveru.zevudod.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// A session bus is reachable only through an address in the environment or
// the user's runtime socket. Without one, GDBus would try to launch a bus.
bool session_bus_available() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    std::error_code ignored;
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ignored);
}

// Cancels a look-up that has not finished within the limit.
class Watchdog {
public:
    explicit Watchdog(GCancellable* cancellable)
        : thread_([this, cancellable] {
              std::unique_lock lock(mutex_);
              // Waits until the destructor marks the look-up done or the limit passes; only a
              // timeout cancels, and the predicate guards against spurious wake-ups.
              if (!done_changed_.wait_for(lock, kLookupLimit, [this] { return done_; }))
                  g_cancellable_cancel(cancellable);
          }) {}
    ~Watchdog() {
        {
            // Setting done under the lock before notifying means the thread cannot miss the
            // signal; join keeps the cancellable referenced until the thread is finished with it.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;
};

class SecretServiceStore final : public SecretStore {
public:
    std::optional<std::string> find_secret(const std::string& target_name) const override {
        if (!session_bus_available()) return std::nullopt;
        GCancellable* cancellable = g_cancellable_new();
        GError* error = nullptr;
        gchar* secret = nullptr;
        {
            Watchdog watchdog(cancellable);
            secret = secret_password_lookup_sync(credential_schema(), cancellable, &error, "target",
                                                 target_name.c_str(), nullptr);
        }
        g_object_unref(cancellable);
        if (error != nullptr) g_error_free(error);
        // A missing entry, an error and a cancelled look-up all end here as nothing.
        if (secret == nullptr) return std::nullopt;
        std::string text(secret);
        secret_password_free(secret);  // wipes the copy libsecret held
        return text;
    }
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace zp::platform
