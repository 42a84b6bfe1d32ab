#include "app/core/store_writer.h"

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

#include "app/core/channel.h"

namespace store_writer {
namespace {

// One caller waiting for a write; touched only on the UI thread once posted.
struct Waiter {
  std::coroutine_handle<> handle;
  bool done = false;
  std::optional<embedding::MethodReply> reply;
};

struct Job {
  std::string key;
  Json value;
  std::vector<std::shared_ptr<Waiter>> waiters;
};

void complete(const std::vector<std::shared_ptr<Waiter>>& waiters, const embedding::MethodReply& reply) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;  // the program is ending: nobody is left to resume
  for (const auto& waiter : waiters) {
    QMetaObject::invokeMethod(
        app,
        [waiter, reply] {
          waiter->reply = reply;
          waiter->done = true;
          if (waiter->handle) waiter->handle.resume();
        },
        Qt::QueuedConnection);
  }
}

embedding::MethodReply store(const std::string& key, const Json& value) {
  embedding::Messenger* messenger = channel::messenger();
  if (!messenger) return embedding::MethodReply::notImplemented();
  Json args = Json::object();
  args["key"] = key;
  args["value"] = value.dump();
  // The store channel answers within the call; a later answer is waited for
  // so that the next write of the queue still comes after it.
  auto answered = std::make_shared<std::promise<embedding::MethodReply>>();
  std::future<embedding::MethodReply> reply = answered->get_future();
  messenger->invoke(embedding::kCatalogChannel, "write", std::move(args),
                    [answered](embedding::MethodReply r) { answered->set_value(std::move(r)); });
  return reply.get();
}

class Writer {
 public:
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  std::shared_ptr<Waiter> enqueue(std::string key, Json value) {
    auto waiter = std::make_shared<Waiter>();
    {
      std::lock_guard lock(mutex_);
      if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
      auto found = waiting_.find(key);
      if (found != waiting_.end()) {
        found->second->value = std::move(value);
        found->second->waiters.push_back(waiter);
      } else {
        auto job = std::make_shared<Job>(Job{key, std::move(value), {waiter}});
        waiting_.emplace(std::move(key), job);
        queue_.push_back(std::move(job));
      }
    }
    wake_.notify_all();
    return waiter;
  }

  // A waiter on the last write of the key, or none when nothing is queued.
  std::shared_ptr<Waiter> follow(const std::string& key) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Job> last;
    if (auto found = waiting_.find(key); found != waiting_.end())
      last = found->second;
    else if (running_ && running_->key == key)
      last = running_;
    if (!last) return nullptr;
    auto waiter = std::make_shared<Waiter>();
    last->waiters.push_back(waiter);
    return waiter;
  }

  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !running_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing is left to write
      running_ = queue_.front();
      queue_.pop_front();
      waiting_.erase(running_->key);
      lock.unlock();
      const embedding::MethodReply reply = store(running_->key, running_->value);
      lock.lock();
      // Waiters that joined while it ran are taken with the others.
      complete(running_->waiters, reply);
      running_.reset();
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::map<std::string, std::shared_ptr<Job>> waiting_;
  std::shared_ptr<Job> running_;
  bool stopping_ = false;
  std::thread worker_;
};

Writer& writer() {
  static Writer instance;
  return instance;
}

struct Awaiter {
  std::shared_ptr<Waiter> waiter;
  bool await_ready() const noexcept { return !waiter || waiter->done; }
  void await_suspend(std::coroutine_handle<> handle) { waiter->handle = handle; }
  void await_resume() const {
    if (!waiter || !waiter->reply) return;
    const embedding::MethodReply& reply = *waiter->reply;
    if (reply.isError()) throw ChannelError(reply.code, reply.message);
    if (reply.isNotImplemented()) throw ChannelError("unimplemented", "Fonction indisponible.", true);
  }
};

}  // namespace

// The awaiters are named locals: a temporary with a destructor inside a
// co_await expression is not released reliably by every compiler.
QCoro::Task<void> write(std::string key, Json value) {
  Awaiter written{writer().enqueue(std::move(key), std::move(value))};
  co_await written;
}

QCoro::Task<void> settled(std::string key) {
  std::shared_ptr<Waiter> waiter = writer().follow(key);
  if (!waiter) co_return;
  Awaiter written{std::move(waiter)};
  try {
    co_await written;
  } catch (const ChannelError&) {
    // Only that the write has ended matters here; its caller sees its failure.
  }
}

void drain() { writer().drain(); }

}  // namespace store_writer
