// The terminal link's byte stream put back into records: receives of any
// size, records cut anywhere, junk, over-long runs, zero bytes between
// messages. Every well-formed record comes out exactly once, and the
// unfinished tail never grows past its bound.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/assembly_check.h"
#include "panel/app/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string separators("#\0", 2);  // "#" ends a record, a zero byte the message and its record
    const std::size_t bound = RecordAssembler::kMaxPendingRecord;
    const AssemblyStream stream = BuildAssemblyStream(
        input, separators, bound, [](FuzzedDataProvider& in) { return ";" + in.ConsumeRandomLengthString(64); });
    RecordAssembler assembler;
    CheckAssembly(assembler, input, stream, separators, bound);
    return 0;
}
