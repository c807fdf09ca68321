#include "host/shell/main_thread.h"

#include <glib.h>

#include <atomic>

namespace zp::shell {
namespace {

std::atomic<bool> main_queue_closed{false};

}  // namespace

void run_on_main(std::function<void()> work) {
    GMainContext* context = g_main_context_default();
    if (g_main_context_is_owner(context)) {
        work();
        return;
    }
    if (main_queue_closed.load()) return;
    auto* heap = new std::function<void()>(std::move(work));
    // An idle source, never g_main_context_invoke: with no loop running, that
    // would run the work here, on the worker thread.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
}

void close_main_queue() { main_queue_closed.store(true); }

}  // namespace zp::shell
