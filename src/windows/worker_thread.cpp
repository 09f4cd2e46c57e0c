/*
 * Adapts a plain function pointer and an untyped context to wxThread's Entry; the context is never
 * freed here.
 */
#include "windows/worker_thread.h"

WorkerThread::WorkerThread(wxThreadKind kind, Function function, void* context)
    : wxThread(kind), context_(context), function_(function)
{
}

WorkerThread::~WorkerThread()
{
    context_ = nullptr;
    function_ = nullptr;
}

wxThread::ExitCode WorkerThread::Entry()
{
    function_(context_);
    return 0;
}
