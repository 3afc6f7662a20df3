/*
 * Moves blocking work off the main loop and brings its answer back. A Job carries the work, the
 * reply and the result through one GTask: the worker thread fills the result, and the task's
 * callback, run in the main context that started it, hands it to the reply. Deferred work goes
 * through a one-shot idle source that owns its closure.
 */
#include "services/background.hpp"

#include <gio/gio.h>

#include <memory>
#include <optional>

namespace orvella::services {
namespace {

struct Job {
  std::function<Result<nlohmann::json>()> work;
  bridge::Reply reply;
  std::optional<Result<nlohmann::json>> result;
};

}  // namespace

void run_in_background(std::function<Result<nlohmann::json>()> work, bridge::Reply reply) {
  auto job = std::make_unique<Job>(Job{std::move(work), std::move(reply), std::nullopt});
  g_autoptr(GTask) task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        job->reply(std::move(*job->result));
      },
      nullptr);
  g_task_set_task_data(task, job.release(),
                       [](gpointer data) { std::unique_ptr<Job>(static_cast<Job*>(data)); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    job->result = job->work();
    // The result has to be stored before this line, which schedules the callback that reads it.
    g_task_return_boolean(task, TRUE);
  });
}

void run_later(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  g_idle_add_once(
      [](gpointer data) {
        // Ownership comes back here, so the closure is freed after its single run.
        std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
        (*work)();
      },
      owned.release());
}

}  // namespace orvella::services
