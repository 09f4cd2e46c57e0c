#pragma once

// What the threads a calculation starts for itself (search threads,
// describing threads) take over from the thread that starts them: where its
// log messages and its progress go. So a calculation run side by side with
// others keeps its lines and its percentage apart, whichever of its threads
// reports them.
//
//     const ThreadContext context = ThreadContext::Current();   // starting thread
//     std::thread([context] { const ThreadContext::Scope scope(context); ... });

#include <atomic>

#include "core/util/log.h"
#include "core/util/progress.h"

namespace rarure {

class ThreadContext {
public:
    // The calling thread's diversion of the log and progress target.
    static ThreadContext Current() { return ThreadContext(ThreadLogDiversion(), ThreadProgressTarget()); }

    ThreadContext(LogDiversion* log, std::atomic<int>* progress) : log_(log), progress_(progress) {}

    // Makes `context` the calling thread's for its life, then restores what
    // the thread had.
    class Scope {
    public:
        explicit Scope(const ThreadContext& context)
            : log_(SetThreadLogDiversion(context.log_)), progress_(SetThreadProgressTarget(context.progress_))
        {
        }
        ~Scope()
        {
            SetThreadLogDiversion(log_);
            SetThreadProgressTarget(progress_);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        LogDiversion* log_;
        std::atomic<int>* progress_;
    };

private:
    LogDiversion* log_;
    std::atomic<int>* progress_;
};

}  // namespace rarure
