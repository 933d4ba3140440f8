// Placeholder until the entity translators land: BLOCKS and ENTITIES pass through.
#include "dxf/translate.h"

namespace vorandel::dxf {

void doentities(TranslationState& t) {
    writegroup(t);
    readgroup(t);
    while (!(t.current.code == 0 && begins(t.current.valueline, "ENDSEC"))) {
        writegroup(t);
        readgroup(t);
    }
    writegroup(t);
}

}  // namespace vorandel::dxf
