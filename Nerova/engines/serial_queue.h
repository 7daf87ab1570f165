#pragma once
// One worker thread that runs submitted work items one after another, in the
// order they were submitted. The sherpa-onnx components each own one, so a
// native handle is only ever used by one thread at a time.
//
// post() and run() may be called from any thread (run() not from the queue's
// own thread: it would wait for itself). Destruction runs the items already
// submitted, then joins the worker.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace nerova {

class SerialQueue {
public:
    // `label` names the worker thread; Linux keeps its first 15 bytes.
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `work`; returns at once. An exception escaping `work` is dropped.
    void post(std::function<void()> work);

    // Runs `work` on the queue and waits for its result (or its exception).
    template <class F>
    auto run(F&& work) -> std::invoke_result_t<F&>
    {
        using R = std::invoke_result_t<F&>;
        std::packaged_task<R()> task(std::forward<F>(work));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    [[nodiscard]] const std::string& label() const { return label_; }

private:
    void loop();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> items_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace nerova
