// The libFuzzer targets: RARURE_FUZZ_ENTRY (fuzz_entries.h) is the entry this
// build of the file fuzzes; a finding aborts with its description.
#include <cstdio>
#include <cstdlib>

#include <wx/log.h>

#include "fuzz_entries.h"

namespace {

// The log lines of refused images would only slow the fuzzing down.
class DiscardLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PrepareFuzzEntries();
    delete wxLog::SetActiveTarget(new DiscardLog);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const std::string finding = RARURE_FUZZ_ENTRY(data, size);
    if (!finding.empty()) {
        std::fprintf(stderr, "finding: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}
