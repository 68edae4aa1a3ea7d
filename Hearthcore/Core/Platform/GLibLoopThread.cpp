#include "Hearthcore/Core/Platform/GLibLoopThread.h"

#include <gio/gio.h>

#include <future>
#include <utility>

namespace hearthcore {

GLibLoopThread::GLibLoopThread(std::function<void()> setup, std::function<void()> teardown)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    thread_ = std::thread(
        [this, setup = std::move(setup), teardown = std::move(teardown), started = std::move(started)]() mutable {
            g_main_context_push_thread_default(context_);
            setup();
            started.set_value();
            g_main_loop_run(loop_);
            teardown();
            while (g_main_context_iteration(context_, FALSE)) {
            }
            g_main_context_pop_thread_default(context_);
        });
    ready.wait();
}

GLibLoopThread::~GLibLoopThread() {
    // Quit from inside the context, so a quit that comes before the loop runs is not lost.
    run([loop = loop_] { g_main_loop_quit(loop); });
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void GLibLoopThread::run(std::function<void()> task) const {
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()> *>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

}  // namespace hearthcore
