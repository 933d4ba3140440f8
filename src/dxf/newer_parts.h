// The parts of the newer-drawing stage, as the section driver (newer.cpp) calls them.
#pragma once

#include "dxf/newer.h"

namespace vorandel::dxf {

// An entity of BLOCKS or ENTITIES in its Release 12 form (or left out and counted).
void convertentity(const Entity& e, R12Out& out, Report& report);

// A header variable (its 9 group first): written when Release 12 knows it. Sets the
// codec from $ACADVER and $DWGCODEPAGE; `codepage` is set once $DWGCODEPAGE was written.
void convertvariable(const Entity& v, R12Out& out, bool& codepage);

// The tables Release 12 has, by the name of the TABLE.
bool r12table(std::string_view name);
// A table record in its Release 12 form; nothing for those Release 12 lacks.
void convertrecord(std::string_view table, const Entity& record, R12Out& out);
// Remembers the handles of a record that other records and entities refer to.
void notehandles(std::string_view table, const Entity& record, NewerContext& cx);

}  // namespace vorandel::dxf
