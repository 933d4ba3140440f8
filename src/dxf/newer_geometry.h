// The newer entities that the geometry room draws with Release 12 entities (ELLIPSE,
// SPLINE, MTEXT, HATCH, MPOLYGON, LEADER, MLINE, XLINE, RAY, MESH, MULTILEADER, TOLERANCE;
// see newer_convert.h), as a Converter of the newer-drawing stage.
#pragma once

#include "dxf/newer.h"

namespace vorandel::dxf {

// Writes the entity's Release 12 form and counts it as converted, or, when it cannot be
// drawn, counts it as left out; either way the entity as read goes to the deleted-entity
// file, so that nothing is lost where the approximation is all the old release gets.
void convertgeometry(const Entity& e, R12Out& out, Report& report);

}  // namespace vorandel::dxf
