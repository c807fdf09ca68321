#pragma once
// Errors are values: a Result holds either a value or the error text that
// reaches the page unchanged.
#include <string>
#include <utility>
#include <variant>

namespace zp {

struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

// The value of a command or step that has nothing to answer (JSON null).
struct Unit {};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(v_).text; }
    Error take_error() { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

}  // namespace zp
