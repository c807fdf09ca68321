#pragma once
// Tells long waits that the program is ending. Whatever waits for something
// the ending program will never deliver (a dialog answered on the main loop,
// a sign-in waiting for the browser) registers a cancel while it waits; when
// the program ends, every registered cancel runs once, so the wait ends and
// its worker can finish.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace zp::platform {

class ExitSignal {
public:
    // Withdraws its cancel when it goes out of scope (once the wait is over).
    class [[nodiscard]] Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class ExitSignal;
        Registration(ExitSignal* signal, std::uint64_t id) : signal_(signal), id_(id) {}
        ExitSignal* signal_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // Registers a cancel. When the program is already ending it runs at once,
    // on the caller's thread. A cancel must be quick and may be called from
    // any thread; it must not wait for the worker that registered it.
    Registration on_exit(std::function<void()> cancel);

    // True once the program has begun to end.
    bool exiting() const;

    // Begins the end: runs every registered cancel once, on this thread.
    // Later calls do nothing.
    void trigger();

private:
    void withdraw(std::uint64_t id);

    // Recursive: a cancel may end the wait on this very thread, and the wait's
    // registration is then withdrawn while the cancels run.
    mutable std::recursive_mutex mutex_;
    bool exiting_ = false;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::function<void()>> cancels_;
};

}  // namespace zp::platform
