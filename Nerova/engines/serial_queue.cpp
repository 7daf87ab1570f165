#include "Nerova/engines/serial_queue.h"

#include <pthread.h>

namespace nerova {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label))
{
    worker_ = std::thread([this] { loop(); });
    // Named from here so the name is in place when the constructor returns.
    pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void SerialQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    changed_.notify_one();
}

void SerialQueue::loop()
{
    while (true) {
        std::function<void()> item;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !items_.empty(); });
            if (items_.empty())
                return;
            item = std::move(items_.front());
            items_.pop_front();
        }
        try {
            item();
        } catch (...) {
            // post() documents that a work item's exception is dropped.
        }
    }
}

} // namespace nerova
