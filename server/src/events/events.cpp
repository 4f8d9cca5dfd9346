/*
 * Hands one handler table to each behaviour module in turn. Because modules append, the sequence
 * of calls decides who acts first whenever two modules handle the same event, so moving a line can
 * change behaviour.
 */
#include "events/events.hpp"

#include "components/jobs.hpp"
#include "events/blocking.hpp"
#include "events/construction.hpp"
#include "events/craft.hpp"
#include "events/damage.hpp"
#include "events/death.hpp"
#include "events/designation_offers.hpp"
#include "events/eyes.hpp"
#include "events/hunger.hpp"
#include "events/inventory.hpp"
#include "events/leisure.hpp"
#include "events/movement_cost.hpp"
#include "events/pawn.hpp"
#include "events/planting.hpp"
#include "events/skills.hpp"
#include "events/sleep_overlay.hpp"
#include "events/teleporter.hpp"
#include "events/threat.hpp"
#include "events/tiredness.hpp"
#include "events/wander.hpp"

// One line per behaviour module, in registration order.
void events::register_all(Events& events) {
    blocking::register_handlers(events);
    movement_cost::register_handlers(events);
    teleporter::register_handlers(events);
    pawn::register_handlers(events);
    // Has to precede death: carried items are spilled only while the entity is not yet pending
    // removal, and death's last handler destroys it.
    inventory::register_handlers(events);
    damage::register_handlers(events);
    death::register_handlers(events);
    eyes::register_handlers(events);
    threat::register_handlers(events);
    hunger::register_handlers(events);
    tiredness::register_handlers(events);
    leisure::register_handlers(events);
    // Adds the Harvest, Chop, Mine and Haul handlers, whose offers thus follow those for hunger
    // and mood and precede construction and craft.
    designation_offers::register_handlers(events);
    construction::register_handlers(events);
    planting::register_handlers(events);
    craft::register_handlers(events);
    wander::register_handlers(events);
    sleep_overlay::register_handlers(events);
    skills::register_handlers(events);
}
