// The reader of a whole save document, compiled on its own: reading a saved entity walks the form of
// every component, and that expansion alone takes as long to compile as the rest of the save's code.
#include "world/persistence/snapshot.hpp"

template bool json::read<world::persistence::SaveSchema, world::persistence::SavedEntity>(json::Reader&, world::persistence::SavedEntity&);
template bool json::read<world::persistence::SaveSchema, world::persistence::WorldSnapshot>(json::Reader&,
                                                                              world::persistence::WorldSnapshot&);
