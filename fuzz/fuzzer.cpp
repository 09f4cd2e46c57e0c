// The libFuzzer targets: RARURE_FUZZ_ENTRY (fuzz_entries.h) is the entry this
// build of the file fuzzes; a finding aborts with its description.
#include <cstdio>
#include <cstdlib>

#include "core/util/log.h"
#include "fuzz_entries.h"

using namespace rarure;


extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PrepareFuzzEntries();
    // The log lines of refused images would only slow the fuzzing down.
    static rarure::ScopedQuietLog quiet;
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
