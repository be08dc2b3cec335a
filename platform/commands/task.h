// Host commands are coroutines that await their input, so a command started
// by sds_command can stay suspended when the caller's values run out and go
// on with the next call. Task<T> is a lazily started coroutine that can await
// other tasks; an InputChannel hands a waiting chain its next token.
#pragma once

#include "token.h"

#include <coroutine>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brisk::commands {

// Thrown through a command's coroutines when the user cancels (Esc).
struct CommandCancelled {};

template <class T> class Task;

namespace detail {

struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
        auto next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
};

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

template <class T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

template <class T = void> class [[nodiscard]] Task {
  public:
    using promise_type = detail::Promise<T>;
    using handle_type = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(handle_type h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Task() { destroy(); }

    bool valid() const { return bool(handle_); }
    bool done() const { return !handle_ || handle_.done(); }
    // Runs the task until it first waits for input or finishes.
    void start() { handle_.resume(); }
    // The result of a finished task; rethrows what the task threw.
    T result() { return handle_.promise().take(); }

    auto operator co_await() && noexcept {
        struct Awaiter {
            handle_type h;
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
                h.promise().continuation = caller;
                return h;
            }
            T await_resume() { return h.promise().take(); }
        };
        return Awaiter{handle_};
    }

  private:
    void destroy() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    handle_type handle_;
};

namespace detail {
template <class T> Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Where a waiting chain of coroutines gets its next token. The driver (the
// command line, or a blocking sds_ input call) resumes it with feed().
class InputChannel {
  public:
    virtual ~InputChannel() = default;

    // Awaitable: suspends until the driver feeds a token. The awaiter holds
    // nothing that needs destroying (GCC 12 may destroy a co_await operand's
    // members twice).
    struct NextAwaiter {
        InputChannel* channel;
        bool await_ready() noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { channel->waiting_ = h; }
        Token await_resume() { return std::move(channel->fed_); }
    };
    NextAwaiter next(std::string_view prompt) {
        prompt_ = std::string(prompt);
        return NextAwaiter{this};
    }

    bool waiting() const { return bool(waiting_); }
    const std::string& prompt() const { return prompt_; }
    // Resumes the waiting chain with `token`.
    void feed(Token token) {
        fed_ = std::move(token);
        auto h = std::exchange(waiting_, {});
        h.resume();
    }
    void forget() { waiting_ = {}; }

    // Whether prompts and messages of the command on this channel are shown.
    virtual bool echo() const { return true; }

  private:
    std::coroutine_handle<> waiting_;
    std::string prompt_;
    Token fed_;
};

}  // namespace brisk::commands
