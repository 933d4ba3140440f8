// The section driver and the section filters. Internal to the engine: callers use
// dxf/translate.h.
#pragma once

#include "dxf/stream.h"

namespace vorandel::dxf {

// Translates one file: from the first group to the EOF group (or the early end of the
// input). The streams are attached, `inname` and `target` set, `eofflag` cleared.
void dosections(TranslationState& t);

void doheader(TranslationState& t);    // the HEADER section
void dotables(TranslationState& t);    // the TABLES section
void skiptable(TranslationState& t);
void copytable(TranslationState& t);
void doentities(TranslationState& t);  // the BLOCKS and ENTITIES sections

// The progress message's text for a section, " - Processing HEADERS.....", or "".
std::string_view progresstext(std::string_view section);

// The version marker group written after $ACADVER for a target, e.g. "  1\nAC1006\n".
std::string_view versionmarker(ReleaseCode target);

}  // namespace vorandel::dxf
