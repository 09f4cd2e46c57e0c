#pragma once

// The thread on which an analysis window runs its calculation.

#include <wx/thread.h>

// Calls function(context) once on a thread of its own and ends. The windows
// create it detached (the thread object deletes itself when the function has
// returned), then call Create and Run.
class WorkerThread : public wxThread {
public:
    using Function = void (*)(void* context);

    WorkerThread(wxThreadKind kind, Function function, void* context);
    ~WorkerThread() override;

protected:
    ExitCode Entry() override;

private:
    void* context_;
    Function function_;
};
