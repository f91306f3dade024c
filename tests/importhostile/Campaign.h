#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImportRun.h"
#include "Variant.h"

// What a case's file deserves, where more than "accepted or refused in one line" is known.
enum class Verdict { Either, Accept, Refuse, RefuseOutput };

// One hostile variant of a sample. `spoil` damages a fresh copy of the seed; it throws (a
// JSON lookup that fails, or NotApplicable) when the seed has nothing to damage that way.
struct HostileCase {
    std::string name;
    std::string seed; // relative to the sample corpus: the one it damages in CI
    std::function<void(Variant&)> spoil;
    Verdict want = Verdict::Either;
    bool anySeed = false; // the damage ignores the seed: no point repeating it on every one
};

struct NotApplicable : std::runtime_error {
    NotApplicable() : std::runtime_error("no place for this damage in the seed") {}
};
inline void need(bool present)
{
    if (!present) throw NotApplicable();
}

// Whether LUMENVALE_CAMPAIGN=full asks for the wide campaign: every case on every seed it
// applies to, and many more bit flips. For measuring, not for CI.
bool fullCampaign();

// The samples every case is tried on in the full campaign.
const std::vector<std::string>& campaignSeeds();

// A seed as read from the corpus (read once, copied for each case).
Variant seedVariant(const std::string& seed);

// Runs every case of a kind, prints the kind's line of the table and adds a failure for
// each defect, naming the case and quoting the importer.
void runKind(const std::string& kind, const std::vector<HostileCase>& cases);
