#include "platform/session/GSettingsReader.hpp"

#include <gio/gio.h>

#include <future>
#include <pthread.h>

namespace platform::session {

struct GSettingsReader::Loop {
    std::string schema;
    std::string key;
    std::string path;
    std::function<void(bool)> onChange;
    GMainContext* context = nullptr;
    GMainLoop* mainLoop = nullptr;
    mutable WexBase::UnfairLock lock;
    bool value WEX_GUARDED_BY(lock) = false;

    static void changed(GSettings* settings, const gchar* key, gpointer data) {
        auto* self = static_cast<Loop*>(data);
        const bool now = g_settings_get_boolean(settings, key) != FALSE;
        {
            WexBase::UnfairLockGuard guard(self->lock);
            if (self->value == now) return;
            self->value = now;
        }
        if (self->onChange) self->onChange(now);
    }

    void run(std::promise<void>& started) {
        g_main_context_push_thread_default(context);
        GSettings* settings =
            path.empty() ? g_settings_new(schema.c_str()) : g_settings_new_with_path(schema.c_str(), path.c_str());
        const auto signal = "changed::" + key;
        g_signal_connect(settings, signal.c_str(), G_CALLBACK(&Loop::changed), this);
        {
            // Read once with the handler connected: GSettings reports changes
            // only of keys read so.
            const bool now = g_settings_get_boolean(settings, key.c_str()) != FALSE;
            WexBase::UnfairLockGuard guard(lock);
            value = now;
        }
        started.set_value();
        g_main_loop_run(mainLoop);
        g_signal_handlers_disconnect_by_data(settings, this);
        g_object_unref(settings);
        g_main_context_pop_thread_default(context);
    }
};

namespace {

// g_settings_new_with_path() aborts the process on a path it does not take.
bool isSettingsPath(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() != '/') return false;
    for (std::size_t index = 1; index < path.size(); ++index) {
        const char c = path[index];
        if (c == '/' && path[index - 1] == '/') return false;
        if (c != '/' && c != '-' && c != '.' && c != '_' && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') &&
            !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<GSettingsReader> GSettingsReader::open(const std::string& schema, const std::string& key,
                                                       std::function<void(bool)> onChange, const std::string& path) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return nullptr;
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schema.c_str(), TRUE);
    if (found == nullptr) return nullptr;
    const char* ownPath = g_settings_schema_get_path(found);
    bool usable = g_settings_schema_has_key(found, key.c_str()) != FALSE &&
                  (ownPath == nullptr ? isSettingsPath(path) : (path.empty() || path == ownPath));
    if (usable) {
        GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(found, key.c_str());
        usable = g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_BOOLEAN) != FALSE;
        g_settings_schema_key_unref(schemaKey);
    }
    g_settings_schema_unref(found);
    if (!usable) return nullptr;

    std::unique_ptr<GSettingsReader> reader(new GSettingsReader());
    auto loop = std::make_shared<Loop>();
    loop->schema = schema;
    loop->key = key;
    loop->path = path;
    loop->onChange = std::move(onChange);
    loop->context = g_main_context_new();
    loop->mainLoop = g_main_loop_new(loop->context, FALSE);
    std::promise<void> started;
    auto ready = started.get_future();
    reader->thread_ = std::thread([loop, &started] { loop->run(started); });
    pthread_setname_np(reader->thread_.native_handle(), "GSettings");
    ready.wait();
    reader->loop_ = std::move(loop);
    return reader;
}

GSettingsReader::~GSettingsReader() {
    if (!loop_) return;
    // Quit from inside the loop's own context (a source attached there, never
    // run here), so a quit that comes before the loop runs is not lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop_->mainLoop, nullptr);
    g_source_attach(quit, loop_->context);
    g_source_unref(quit);
    thread_.join();
    g_main_loop_unref(loop_->mainLoop);
    g_main_context_unref(loop_->context);
}

bool GSettingsReader::value() const {
    WexBase::UnfairLockGuard guard(loop_->lock);
    return loop_->value;
}

} // namespace platform::session
