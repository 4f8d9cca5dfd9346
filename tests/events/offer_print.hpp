/*
 * Prints an IdleOffer for GoogleTest, which finds PrintTo by argument-dependent lookup: job type,
 * priority and skill first, then the payload's variant name and, if job_target yields one, the
 * target in parentheses.
 */
#pragma once
// Readable failure messages for job offers: "Chop 5 skill=Chop data=None".

#include <ostream>
#include <variant>

#include <fmt/format.h>

#include "components/enums.hpp"
#include "events/events.hpp"
#include "jobs/job.hpp"
#include "world/event_payloads.hpp"

inline void PrintTo(const IdleOffer& offer, std::ostream* os) {
    *os << fmt::format("{} {} skill={} data=", offer.job_type, offer.priority, offer.skill.value_or("none"));
    std::visit([&](const auto& data) { *os << data.variant_name; }, offer.job_data);
    if (auto target = job_target(offer.job_data)) *os << fmt::format("({})", *target);
}
