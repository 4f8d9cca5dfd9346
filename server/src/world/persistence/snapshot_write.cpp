// The writer of a whole save document, compiled on its own: writing a saved entity walks the form of
// every component, and that expansion alone takes as long to compile as the rest of the save's code.
#include "world/persistence/snapshot.hpp"

template void json::write<persistence::SaveSchema, persistence::SavedEntity>(json::Writer&,
                                                                             const persistence::SavedEntity&);
template void json::write<persistence::SaveSchema, persistence::WorldSnapshot>(json::Writer&,
                                                                               const persistence::WorldSnapshot&);
