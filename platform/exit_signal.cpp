#include "platform/exit_signal.h"

#include <utility>

namespace zp::platform {

ExitSignal::Registration::Registration(Registration&& other) noexcept
    : signal_(std::exchange(other.signal_, nullptr)), id_(other.id_) {}

ExitSignal::Registration& ExitSignal::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        if (signal_) signal_->withdraw(id_);
        signal_ = std::exchange(other.signal_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

ExitSignal::Registration::~Registration() {
    if (signal_) signal_->withdraw(id_);
}

ExitSignal::Registration ExitSignal::on_exit(std::function<void()> cancel) {
    std::lock_guard lock(mutex_);
    if (exiting_) {
        cancel();
        return Registration{};
    }
    const auto id = next_id_++;
    cancels_.emplace(id, std::move(cancel));
    return Registration{this, id};
}

bool ExitSignal::exiting() const {
    std::lock_guard lock(mutex_);
    return exiting_;
}

void ExitSignal::trigger() {
    // Held while the cancels run: a registration withdrawn on another thread
    // meanwhile waits until they have run, so no cancel outlives its wait's
    // registration unseen.
    std::lock_guard lock(mutex_);
    if (exiting_) return;
    exiting_ = true;
    auto cancels = std::move(cancels_);
    cancels_.clear();
    for (auto& [id, cancel] : cancels) cancel();
}

void ExitSignal::withdraw(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    cancels_.erase(id);
}

}  // namespace zp::platform
