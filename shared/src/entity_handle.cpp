/*
 * Turns an entity handle into its text form.
 */
#include "entity_handle.hpp"

#include <fmt/format.h>

fmt::format_context::iterator fmt::formatter<EntityHandle>::format(const EntityHandle& h,
                                                                    fmt::format_context& ctx) const {
    // A default handle prints as 0v0, which names no live entity.
    return fmt::format_to(ctx.out(), "{}v{}", h.index, h.generation);
}
