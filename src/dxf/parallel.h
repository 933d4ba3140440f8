// The BLOCKS and ENTITIES filter on several threads. Internal to the engine.
//
// Between two turns of the loop of doentities the serial filter carries nothing but the
// reader's position, the line count, the report and the writers. So the rest of a
// section can be cut into chunks at lines that look like the start of an entity, and
// each chunk filtered on a thread of its own by the unchanged filter code, from a fresh
// state, into memory. A chunk stops at the first turn at or past the start of the next
// one; the next chunk's output is the serial one exactly when the two meet there (and
// the chunk before was right). The outputs of the chunks that hold are written in order;
// at the first that does not, or at anything unusual (the end of what was read, a
// Ctrl-Z, the section's end), the rest of the input goes back to the serial filter,
// which goes on from there as it always does. The output is the serial run's, by
// construction. So that the threads need not wait for a window to be checked, the next
// window's chunks run on the guess that the last chunk stops where the one after it
// would start, as it does as a rule; where it stops elsewhere they run again from there.
#pragma once

#include <cstdint>

#include "dxf/stream.h"

namespace vorandel::dxf {

// Called by doentities at the top of its loop when `handoff` has run down. Returns true
// when the state has moved on (the current group is then the one the parallel run
// stopped at, read from a reader of the rest of the input), false when the loop is to
// go on as it was.
bool parallelentities(TranslationState& t);

// Before a translation: whether its entity filters may run in parallel, and whether they
// share the machine with a stage in front of them that runs threads of its own.
void parallelbegin(TranslationState& t, bool allowed, bool shared = false);
// The threads parallelbegin starts with the same arguments (its writing thread not
// counted): 0 where the filters run on the caller's thread.
unsigned parallelthreads(const TranslatorOptions& opts, bool allowed, bool shared);
// After the translation's filters: lets go of the reader of the rest of the input.
void parallelend(TranslationState& t);
// Bytes of input the chunks that held took since parallelbegin (for tests).
std::uint64_t parallelbytes(const TranslationState& t);

// Where a run of the loop stopped (entities.cpp): at a turn at or past `until` bytes of
// the reader's input, at the section's end, or at the end of the input.
struct EntitiesStop {
    enum Kind { reached, sectionend, inputend } kind;
    std::uint64_t at;  // where the current group begins, in bytes of the reader's input
};
EntitiesStop runentities(TranslationState& t, std::uint64_t until);

}  // namespace vorandel::dxf
