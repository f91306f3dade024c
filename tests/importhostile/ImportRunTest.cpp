// The judge itself, against stand-in importers that misbehave on purpose: a campaign whose
// judge waves a defect through would report a clean table over a broken importer.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "ImportRun.h"
#include "Variant.h"

namespace {

namespace fs = std::filesystem;

// One row of the table below. Input is the default blame, so only a row whose refusal must name
// the output has to say so.
struct StandIn {
    const char* name;
    const char* script; // run by sh as `script IN OUT`, with TMPDIR and SAMPLES set
    Outcome expected;
    Blame blame = Blame::Input;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const StandIn& standIn, std::ostream* os) { *os << standIn.name; }

const StandIn standIns[] = {
    {"copies a sample", R"(cp "$SAMPLES/AnimatedMorphCube.glb" "$2")", Outcome::Accepted},
    {"refuses in one line", R"(echo "lumenvale-import: $1: not a glTF file" >&2; exit 1)", Outcome::Refused},
    {"cannot write", R"(echo "lumenvale-import: $2: cannot write: a folder is in the way" >&2; exit 1)",
     Outcome::Refused, Blame::Output},
    {"dies of a signal", "kill -SEGV $$", Outcome::Crash},
    {"exits 70", R"(echo "lumenvale-import: $1: the worker crashed" >&2; exit 70)", Outcome::Crash},
    {"never returns", "sleep 30", Outcome::Hang},
    {"leaves a child running", "sleep 30 & exit 0", Outcome::Hang},
    {"holds memory in a child", R"sh(node -e "Buffer.alloc(400 << 20, 1)"; exit 1)sh", Outcome::Memory},
    {"writes what the viewer refuses", R"(echo garbage > "$2")", Outcome::Unloadable},
    {"writes nothing", "exit 0", Outcome::Unloadable},
    {"refuses its own output", R"(echo "lumenvale-import: $1: produced a file the viewer refuses: bad" >&2; exit 1)",
     Outcome::Unloadable},
    {"refuses in silence", "exit 1", Outcome::BadlyFormed},
    {"refuses in two lines", R"(printf 'lumenvale-import: %s: bad\nand more\n' "$1" >&2; exit 1)",
     Outcome::BadlyFormed},
    {"refuses naming no file", R"(echo "lumenvale-import: bad" >&2; exit 1)", Outcome::BadlyFormed},
    {"refuses in the parser's words",
     R"(echo "lumenvale-import: $1: [json.exception.parse_error.101] parse error" >&2; exit 1)", Outcome::BadlyFormed},
    {"refuses after writing", R"(echo x > "$2"; echo "lumenvale-import: $1: no" >&2; exit 1)", Outcome::BadlyFormed},
    {"blames the output for the input", R"(echo "lumenvale-import: $2: cannot write: no" >&2; exit 1)",
     Outcome::BadlyFormed},
    {"leaves a temporary file", R"(touch "$TMPDIR/work"; echo "lumenvale-import: $1: no" >&2; exit 1)",
     Outcome::Leftover},
    {"leaves a partial output", R"(cp "$SAMPLES/AnimatedMorphCube.glb" "$2"; touch "$2.partial")", Outcome::Leftover},
};

class ImportJudge : public ::testing::TestWithParam<StandIn> {};

TEST_P(ImportJudge, NamesTheOutcome)
{
    // The folder bears the row's name, spaces included, which is why the scripts quote their
    // arguments. Clearing it first removes what an interrupted run left, since a stray file could
    // change the verdict.
    const fs::path folder = fs::path(LUMENVALE_CAMPAIGN_SCRATCH) / "judge" / GetParam().name;
    fs::remove_all(folder);
    fs::create_directories(folder / "tmp");
    const fs::path importer = folder / "importer.sh";
    writeBytes(importer,
               std::string("#!/bin/sh\nSAMPLES='") + LUMENVALE_CAMPAIGN_SAMPLES + "'\n" + GetParam().script + "\n");
    // The script is started as a program, so it needs the execute bit, which a newly written file
    // lacks.
    fs::permissions(importer, fs::perms::owner_all);
    writeBytes(folder / "in.gltf", "{}");

    // Bounds small enough for the stand-ins to cross quickly, whatever the build.
    const ImportBounds bounds{3, 200 * 1024};
    const ImportRun run = runImport(importer, (folder / "in.gltf").string(), (folder / "out.glb").string(),
                                    folder / "tmp", GetParam().blame, bounds);
    // Names are compared instead of enum values so that a failure prints words, along with what
    // the judge saw.
    EXPECT_EQ(outcomeName(run.outcome), std::string(outcomeName(GetParam().expected)))
        << run.problem << " (" << run.status << ") stderr: " << run.errors;
    // Checks both directions: a defect must come with an explanation, and an accepted or refused
    // run must have none.
    EXPECT_EQ(run.problem.empty(), !isDefect(run.outcome)) << run.problem;
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(StandIns, ImportJudge, ::testing::ValuesIn(standIns),
                         [](const ::testing::TestParamInfo<StandIn>& param) {
                             // GoogleTest wants unique test names of letters, digits and
                             // underscores, so "exits 70" becomes "exits_70". Two rows that differ
                             // only in punctuation would collide.
                             std::string name;
                             for (const char* c = param.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
