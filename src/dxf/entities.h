// The entity translators of the BLOCKS and ENTITIES sections.
//
// `doentities` (translate.h) looks at each entity's type group and calls one of these.
// Every translator is entered with the entity's type group current (code 0, read, not
// yet written) and returns with the next group of code 0 current, read and not yet
// written: the type group of the following entity, or the section's ENDSEC group. What
// a translator leaves out of the output never reaches it later.
#pragma once

#include "dxf/stream.h"

namespace vorandel::dxf {

// The group filters. Each copies its entity group by group, leaving out the group codes
// the target does not know and, for every target, the extended entity data (codes 1000
// and above). DIMENSION, 3DFACE and 3DLINE are removed whole under 2.5, through
// `dropentity`. Comment groups (999) are left out, like everything `writegroup` writes.
void dotrace(TranslationState& t);      // TRACE, SOLID
void docircle(TranslationState& t);     // CIRCLE, ARC
void dopoint(TranslationState& t);      // POINT
void doline(TranslationState& t);       // LINE, SHAPE, INSERT
void doattdef(TranslationState& t);     // ATTDEF
void dotext(TranslationState& t);       // TEXT, ATTRIB
void doblock(TranslationState& t);      // BLOCK
void doendblk(TranslationState& t);     // ENDBLK
void doseqend(TranslationState& t);     // SEQEND
void dodimension(TranslationState& t);  // DIMENSION
void do3dface(TranslationState& t);     // 3DFACE
void do3dline(TranslationState& t);     // 3DLINE

// A POLYLINE header. The header is held back in `t.polybuf` until its end, since the
// flags group (70) that decides its fate may come after groups already seen. 9.0 and
// older cannot take flags 8 to 63 (3D polylines and meshes); no target takes flags 64
// (a polyface mesh). Such a polyline is removed with its vertices and its SEQEND: all of
// it, as read, goes to the deleted-entity file (the header through `t.polydel`). A kept
// header is written in one piece, comment groups included, without code 67, extended
// data and, for 9.0 and older, codes 5, 10, 20, 30, 71 to 75, 210, 220 and 230.
//
// When the input ends during the search for the SEQEND of a removed polyline, the
// translator returns with the reader's ENDSEC group current.
void dopolyline(TranslationState& t);

// A VERTEX, inside a polyline or not. Held back in `t.vertbuf` until its end; removed
// when its flags are exactly 8 (a spline-fit point) under 2.6 and older, or exactly 32
// or 64 (3D polyline and mesh vertices) under 9.0 and older. A removed vertex goes to
// the deleted-entity file as read (through `t.vertdel`). A kept one is written in one
// piece without code 67 and, for 9.0 and older, codes 5 and 30; its comment groups and
// its extended data stay.
void dovertex(TranslationState& t);

}  // namespace vorandel::dxf
