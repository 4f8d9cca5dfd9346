// The writer of a whole save document, compiled on its own: writing a saved entity walks the form of
// every component, and that expansion alone takes as long to compile as the rest of the save's code.
#include "world/persistence/snapshot.hpp"

template void json::write<world::persistence::SaveSchema, world::persistence::SavedEntity>(json::Writer&,
                                                                             const world::persistence::SavedEntity&);
template void json::write<world::persistence::SaveSchema, world::persistence::WorldSnapshot>(json::Writer&,
                                                                               const world::persistence::WorldSnapshot&);
