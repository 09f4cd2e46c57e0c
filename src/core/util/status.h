#pragma once

// How the core says why it refused: every operation that can fail returns a
// Status (or, for a calculation's Run, keeps one for its caller), and the
// caller decides whether to log it, print it or show it.

#include <string>
#include <utility>

namespace rarure {

class [[nodiscard]] Status {
public:
    // Success.
    Status() = default;
    // A refusal; `reason` is a sentence for the user without a final full
    // stop, e.g. "It is not a valid PNG file (CRC error)".
    static Status Refused(std::string reason) { return Status(std::move(reason)); }

    bool Ok() const { return !refused_; }
    explicit operator bool() const { return Ok(); }
    // Empty on success.
    const std::string& Reason() const { return reason_; }

private:
    explicit Status(std::string reason) : refused_(true), reason_(std::move(reason)) {}

    bool refused_ = false;
    std::string reason_;
};

// printf-style formatting into a string (a reason, a message); at most 1023
// bytes are kept.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace rarure
