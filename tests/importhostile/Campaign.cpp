/*
 * Runs damaged copies of sample files through the importer and reports defects and wrong verdicts
 * as test failures. runKind turns the cases into jobs, worker threads take them through runJob,
 * and the calling thread reads the results once the workers are joined. A job spoils its own copy
 * of the seed, writes it to a folder of its own and starts the importer on it. The workers share
 * the finished job list, an atomic index and a result slot per job. The kinds' rows gather in one
 * table, which is summed after the last test.
 */
#include "Campaign.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// hostile points into the case list given to runKind, so that list must stay put until the workers
// are joined and the failures are written.
struct Job {
    const HostileCase* hostile = nullptr;
    std::string seed;
    fs::path folder;
};

// With applied false the seed had nothing to damage, and with harnessError set there is no
// verdict; in both cases run must not be counted.
struct Result {
    bool applied = false;
    ImportRun run;
    std::string verdictProblem; // the file deserved the other verdict
    std::string harnessError;   // the campaign, not the importer, went wrong
};

// Makes a name fit for one folder level: "..%2Foutside.bin" becomes "..-2Foutside.bin". Different
// names can end up alike, so names within a kind must still differ after this.
std::string slug(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
        out += plain ? c : '-';
    }
    return out;
}

std::string seedName(const std::string& seed) { return fs::path(seed).filename().string(); }

std::string verdictProblem(Verdict want, Outcome outcome)
{
    // A defect is reported as itself, whatever verdict was wanted, so that one run does not fail
    // for two reasons.
    if (isDefect(outcome)) return "";
    if (want == Verdict::Accept && outcome != Outcome::Accepted) return "refused, though the file must be accepted";
    if ((want == Verdict::Refuse || want == Verdict::RefuseOutput) && outcome != Outcome::Refused)
        return "accepted, though the file must be refused";
    return "";
}

// Runs on a worker thread, where an escaping exception would end the whole program, so failures
// come back in the result.
Result runJob(const Job& job)
{
    Result result;
    try {
        Variant variant = seedVariant(job.seed);
        // Only the damage itself may fail quietly. The same exception types thrown later, while
        // writing or arranging, reach the outer handler and count as harness errors.
        try {
            job.hostile->spoil(variant);
        } catch (const NotApplicable&) {
            return result;
        } catch (const nlohmann::json::exception&) {
            return result;
        } catch (const std::out_of_range&) {
            return result;
        }
        result.applied = true;
        fs::remove_all(job.folder);
        fs::create_directories(job.folder / "tmp");
        ImportPaths paths{variant.write(job.folder / "in").string(), (job.folder / "out.glb").string()};
        // Comes after the write because it changes what lies in the folder, and before the run
        // because it may redirect the input or output path.
        if (variant.arrange) variant.arrange(job.folder, paths);
        // Decides which path the refusal has to name: the output for RefuseOutput, otherwise the
        // input.
        const Blame blame = job.hostile->want == Verdict::RefuseOutput ? Blame::Output : Blame::Input;
        result.run = runImport(LUMENVALE_IMPORTER, paths.input, paths.output, job.folder / "tmp", blame, buildBounds());
        result.verdictProblem = verdictProblem(job.hostile->want, result.run.outcome);
        // What went well leaves nothing; what did not stays to be run again by hand.
        if (!isDefect(result.run.outcome) && result.verdictProblem.empty()) fs::remove_all(job.folder);
    } catch (const std::exception& e) {
        // Reading the seed can throw before applied was set; without this, runKind would take the
        // failure for a case that does not fit and drop its message.
        result.applied = true;
        result.harnessError = e.what();
    }
    return result;
}

// Two imports at a time: most of a run is Node.js starting, and the machine has two cores.
constexpr unsigned workerCount = 2;

struct Row {
    std::string kind;
    std::array<int, outcomeCount> counts{};
};

std::vector<Row>& tableSoFar()
{
    static std::vector<Row> rows;
    return rows;
}

void printTable(const std::vector<Row>& rows)
{
    // The column widths here, 14, 12 and 6, must match those of the rows below.
    std::printf("%-14s", "kind");
    for (int o = 0; o < outcomeCount; ++o)
        std::printf(" %12s", outcomeName(static_cast<Outcome>(o)));
    std::printf(" %6s\n", "total");
    for (const Row& row : rows) {
        int total = 0;
        std::printf("%-14s", row.kind.c_str());
        for (int count : row.counts) {
            std::printf(" %12d", count);
            total += count;
        }
        std::printf(" %6d\n", total);
    }
    std::fflush(stdout);
}

// Run as one program, the kinds add up to the whole campaign's table at the end.
class CampaignTable : public ::testing::Environment {
public:
    void TearDown() override
    {
        const std::vector<Row>& rows = tableSoFar();
        // A single kind has already printed its row in runKind, so a sum would only repeat it.
        if (rows.size() < 2) return;
        Row all{"all", {}};
        for (const Row& row : rows) {
            for (int o = 0; o < outcomeCount; ++o)
                all.counts[size_t(o)] += row.counts[size_t(o)];
        }
        std::vector<Row> table = rows;
        table.push_back(all);
        std::printf("\nThe import campaign%s:\n", fullCampaign() ? " (full)" : "");
        printTable(table);
    }
};
// Registered during static initialisation, before any test runs. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
[[maybe_unused]] const ::testing::Environment* const campaignTable =
    ::testing::AddGlobalTestEnvironment(new CampaignTable);

} // namespace

bool fullCampaign()
{
    const char* mode = std::getenv("LUMENVALE_CAMPAIGN");
    return mode && std::string(mode) == "full";
}

const std::vector<std::string>& campaignSeeds()
{
    static const std::vector<std::string> seeds = {
        "SimpleMeshes/SimpleMeshes.gltf", "TriangleWithoutIndices/TriangleWithoutIndices.gltf",
        "AnimatedCube/AnimatedCube.gltf", "CesiumMan.glb",
        "AnimatedMorphCube.glb",          "Duck-Quantized/Duck.gltf",
        "SimpleSkin/SimpleSkin.gltf",     "Cameras/Cameras.gltf",
    };
    return seeds;
}

Variant seedVariant(const std::string& seed)
{
    static std::mutex guard;
    static std::map<std::string, Variant> read;
    // Held through the read and the copy into the return value, so two workers cannot load the
    // same seed twice. A read that throws inserts nothing, and the next call tries again.
    const std::lock_guard lock(guard);
    auto found = read.find(seed);
    if (found == read.end()) found = read.emplace(seed, readSeed(fs::path(LUMENVALE_CAMPAIGN_SAMPLES) / seed)).first;
    return found->second;
}

void runKind(const std::string& kind, const std::vector<HostileCase>& cases)
{
    std::vector<Job> jobs;
    const fs::path scratch = fs::path(LUMENVALE_CAMPAIGN_SCRATCH) / slug(kind);
    fs::remove_all(scratch);
    for (const HostileCase& hostile : cases) {
        std::vector<std::string> seeds = {hostile.seed};
        // The full campaign adds the other seeds, so a case whose seed is one of the eight listed
        // gives eight jobs.
        if (fullCampaign() && !hostile.anySeed) {
            for (const std::string& seed : campaignSeeds())
                if (seed != hostile.seed) seeds.push_back(seed);
        }
        for (const std::string& seed : seeds)
            jobs.push_back({&hostile, seed, scratch / (slug(hostile.name) + "." + slug(seedName(seed)))});
    }

    // Sized before the threads start: each worker writes just the slots of the jobs it took, so
    // the results need no lock.
    std::vector<Result> results(jobs.size());
    std::atomic<size_t> next = 0;
    std::mutex printing;
    auto work = [&] {
        // The atomic increment hands each index to one worker, and a worker stops at the first
        // index past the end.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            results[i] = runJob(jobs[i]);
            if (!results[i].applied) continue;
            const std::lock_guard lock(printing);
            const char* outcome = results[i].harnessError.empty() ? outcomeName(results[i].run.outcome) : "(not run)";
            std::printf("  %-12s %5.1f s  %-28s %s\n", outcome, results[i].run.seconds, seedName(jobs[i].seed).c_str(),
                        jobs[i].hostile->name.c_str());
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < workerCount; ++w)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();

    // Failures are added here in job order, so the report does not depend on which worker finished
    // first.
    Row row{kind, {}};
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        const Result& result = results[i];
        const std::string where = kind + " / " + job.hostile->name + " on " + seedName(job.seed);
        if (!result.applied) {
            // Only the full campaign tries a case on seeds it may not fit.
            if (job.seed == job.hostile->seed) ADD_FAILURE() << where << ": the case does not fit its own seed";
            continue;
        }
        if (!result.harnessError.empty()) {
            ADD_FAILURE() << where << ": the campaign could not run it: " << result.harnessError;
            continue;
        }
        // Counted before the verdict is looked at, so a wrongly accepted file still shows under
        // "accepted".
        ++row.counts[size_t(result.run.outcome)];
        const bool defect = isDefect(result.run.outcome);
        if (!defect && result.verdictProblem.empty()) continue;
        ADD_FAILURE() << where << ": " << (defect ? outcomeName(result.run.outcome) : "verdict") << ": "
                      << (defect ? result.run.problem : result.verdictProblem) << " (" << result.run.status
                      << ")\n  stderr: " << result.run.errors.substr(0, 300) << "\n  kept in " << job.folder.string();
    }
    tableSoFar().push_back(row);
    std::printf("\n");
    printTable({row});
}
