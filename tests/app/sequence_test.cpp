// Random command sequences on real drawings: host commands and tools with
// random answers, dialogs included. Whatever a sequence does, closing the
// open undo groups and undoing everything gives back the drawing exactly,
// and nothing crashes or hangs. Seeded: a failure names the seed and the
// script that reproduces it. BRISK_SEQUENCES sets how many run per drawing
// (a few hundred in all by default).
#include "dxf/dxf.h"
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace brisk::testing {
namespace {

// Builds command scripts from one seeded random stream. sequence() joins whole commands, command()
// fills each with answers from the smaller helpers, and all of them draw from the same rng_, so a
// script depends on every draw before it: to get sequence 5 again, sequences 0 to 4 must be
// generated first. Adding or removing a single draw changes all scripts that follow for the same
// seed.
class Generator {
  public:
    Generator(uint32_t seed, std::vector<std::string> handles)
        : rng_(seed), handles_(std::move(handles)) {}

    std::string sequence() {
        std::string script;
        // The joined commands need not line up with the prompts. A command that is cancelled or
        // refused early leaves its remaining lines to the command line, and one that still waits
        // takes the next command's name as an answer.
        int commands = pick(1, 6);
        for (int i = 0; i < commands; ++i)
            script += command();
        return script;
    }

  private:
    // Both ends are included. The C++ standard does not fix the numbers this distribution draws,
    // so a seed repeats its scripts only with the same standard library; the script printed on
    // failure does not depend on that.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // The list must not be empty: the range would become 0 to -1, which the distribution does not
    // allow. handle() checks for this before it calls.
    template <typename T> const T& one_of(const std::vector<T>& v) {
        return v[size_t(pick(0, int(v.size()) - 1))];
    }
    std::string number() {
        // Kept as text so that "-0", "nan" and "abc" reach the prompt exactly as typed. 1e308
        // overflows a double once doubled, and 1e-300 squared falls to zero.
        static const std::vector<std::string> odd = {"0",   "-1", "1e308", "-0",  "abc", "1e-300",
                                                     "nan", "90", "2",     "0.5", "360", "-45"};
        // One draw in three is an odd value. The rest are multiples of 0.37 from -185 to 185, so a
        // draw of 100 gives "37.000000".
        return pick(0, 2) == 0 ? one_of(odd) : std::to_string(pick(-500, 500) * 0.37);
    }
    std::string point() {
        // Draws 3 to 5 all reach the default, so half the points are absolute coordinates. The
        // other forms use number() and can come out as "@nan,2" or "@1e308<90".
        switch (pick(0, 5)) {
        case 0:
            return "@" + number() + "," + number();
        case 1:
            return "@" + number() + "<" + number();
        case 2:
            return "pick " + number() + "," + number();
        default:
            return std::to_string(pick(-2000, 12000)) + "," + std::to_string(pick(-2000, 9000));
        }
    }
    // The list dates from before the first script, so a handle may name an entity that an earlier
    // command has erased, and new entities are not in it.
    std::string handle() { return handles_.empty() ? "#1" : one_of(handles_); }
    std::string selection() {
        std::string s;
        switch (pick(0, 4)) {
        case 0:
            s = "ALL\n";
            break;
        case 1:
            s = "W\n" + point() + "\n" + point() + "\n";
            break;
        case 2:
            s = "L\n";
            break;
        default:
            // The count is drawn once, as the start of the countdown. Each handle is drawn on its
            // own, so one selection can name the same entity twice.
            for (int i = pick(1, 4); i > 0; --i)
                s += handle() + "\n";
        }
        // This empty line is the Enter that ends the selection; without it the command's next
        // answer would be read as one more selection.
        return s + "\n";
    }
    std::string dialog() {
        static const std::vector<std::string> ids = {
            "60815", "60817", "60820", "60824", "60828", "60822",      "60826",    "60830",
            "60832", "60834", "60836", "60838", "60840", "Title case", "UPPERCASE"};
        std::string s;
        // The actions are drawn without knowing which dialog is open, or whether one is, so they
        // may name a control that is not there.
        for (int i = pick(0, 3); i > 0; --i) {
            switch (pick(0, 5)) {
            case 0:
                s += "check " + one_of(ids) + "\n";
                break;
            case 1:
                s += "uncheck " + one_of(ids) + "\n";
                break;
            case 2:
                s += "text 60810 " + number() + "\n";
                break;
            case 3:
                s += "text 60809 " + one_of(std::vector<std::string>{"A", "DOOR", "*", ""}) + "\n";
                break;
            case 4:
                s += "choose 60811 " + std::to_string(pick(0, 3)) + "\n";
                break;
            default:
                s += one_of(std::vector<std::string>{"frob", "click 60807", "", "^C"}) + "\n";
            }
        }
        // Ends with OK three times in four, so that more dialogs go through than are cancelled.
        return s + (pick(0, 3) == 0 ? "click Cancel\n" : "click OK\n");
    }
    std::string answers(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            // Three draws in seven give a point; a number, a handle, a cancel and a bare Enter get
            // one each.
            switch (pick(0, 6)) {
            case 0:
                s += number();
                break;
            case 1:
                s += handle();
                break;
            case 2:
                s += "^C";
                break;
            case 3:
                break; // Enter
            default:
                s += point();
            }
            s += "\n";
        }
        return s;
    }
    std::string command() {
        switch (pick(0, 24)) {
        case 0:
            return "line\n" + point() + "\n" + point() + "\n" + answers(pick(0, 2)) + "\n";
        case 1:
            return "circle\n" + point() + "\n" + number() + "\n";
        case 2:
            return "copy\n" + selection() + point() + "\n" + point() + "\n";
        case 3:
            return "move\n" + selection() + point() + "\n" + point() + "\n";
        case 4:
            return "rotate\n" + selection() + point() + "\n" + number() + "\n";
        case 5:
            return "scale\n" + selection() + point() + "\n" + number() + "\n";
        case 6:
            return "erase\n" + selection();
        case 7:
            return "explode\n" + selection();
        case 8:
            // A group begun here can still be open when the script ends, which is why
            // run_sequences() sends End before it undoes everything.
            return "undo\n" +
                   one_of(std::vector<std::string>{"BEgin", "End", "Mark", "Back", "1", "3"}) +
                   "\n";
        case 9:
            return "u\n";
        case 10:
            return "redo\n";
        case 11:
            return "tcase\n" + selection() + dialog();
        case 12:
            return "tjust\n" + selection() +
                   one_of(std::vector<std::string>{"MC", "TL", "BR", "Fit", "x"}) + "\n";
        case 13:
            return "torient\n" + selection() + number() + "\n";
        case 14:
            return "textfit\n" + handle() + "\n" + answers(pick(1, 2));
        case 15:
            return "overkill\n" + selection() + dialog();
        case 16:
            return "tcount\n" + selection() + answers(pick(1, 3));
        case 17:
            return "tcircle\n" + selection() + answers(pick(1, 3));
        case 18:
            return "txt2mtxt\n" + selection() + answers(pick(0, 2));
        case 19:
            return "txtexp\n" + selection();
        case 20:
            return "blockreplace\n" + dialog() + answers(pick(0, 2)) + dialog();
        case 21:
            return "trim\n" + selection() + answers(pick(1, 3)) + "\n";
        case 22:
            return "extend\n" + selection() + answers(pick(1, 3)) + "\n";
        case 23:
            return "pline\n" + point() + "\n" + point() + "\n" + answers(pick(0, 3)) + "\n";
        default:
            return answers(pick(1, 3)); // stray answers at the command prompt
        }
    }

    std::mt19937 rng_;
    std::vector<std::string> handles_;
};

class SequenceTest : public HostTest {
  protected:
    // The drawing as saved, but for the handle seed: handles once given out
    // stay used, undone or not.
    std::string picture() {
        std::string s = dxf::write_string(drawing());
        size_t at = s.find("$HANDSEED\n");
        if (at != std::string::npos) {
            // The name, its group code and its value stand on three lines. In "$HANDSEED\n5\n2F\n"
            // the inner find gives 9, value becomes 11 and the last newline is at 14, so 14
            // characters go and only that newline stays.
            size_t value = s.find('\n', s.find('\n', at) + 1);
            s.erase(at, s.find('\n', value + 1) - at);
        }
        return s;
    }

    std::vector<std::string> handles() {
        std::vector<std::string> h;
        for (auto id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
            h.push_back(handle(id));
        return h;
    }

    void run_sequences(const std::string& path, uint32_t seed, int count) {
        open(path);
        run({}); // the opening regeneration settles before the picture is taken
        const std::string before = picture();
        Generator gen(seed, handles());
        // Counts sequences that leave the drawing different before the undo; one that undoes its
        // own work does not count. With 100 sequences at least 26 must change something.
        int changed = 0;
        for (int i = 0; i < count; ++i) {
            std::string script = gen.sequence();
            ui::ScriptInput input;
            input.set_text("sequence.scr", script);
            input.set_output(&out);
            host->run(input);
            changed += picture() != before;
            // The cancel comes first, since a command still waiting would take "undo" as its
            // answer. The Ends then close groups the script left open, and the large count takes
            // back all the steps in one go.
            run({"^C", "undo", "End", "undo", "End", "undo", "End", "undo", "End", "undo",
                 "32767"});
            out.printed.clear();
            out.errors.clear();
            std::string after = picture();
            // Each sequence relies on the one before having been undone completely. After a
            // mismatch the next would start from another drawing, so the first failure ends the
            // run.
            if (after != before) {
                size_t at = 0;
                while (at < before.size() && at < after.size() && before[at] == after[at])
                    ++at;
                // Steps back 200 characters so that the 400 shown hold the first difference in the
                // middle: a difference at 1000 shows 800 to 1199, one at 150 starts at 0.
                at = at > 200 ? at - 200 : 0;
                ADD_FAILURE() << path << ": seed " << seed << ", sequence " << i
                              << " did not undo back to the drawing:\n"
                              << script << "\n--- before:\n"
                              << before.substr(at, 400) << "\n--- after:\n"
                              << after.substr(at, 400);
                return;
            }
        }
        // Sequences that all fail at their first answer would prove nothing.
        EXPECT_GT(changed, count / 4) << path;
    }
};

int sequences() {
    const char* env = std::getenv("BRISK_SEQUENCES");
    // Unset, not a number, zero and negative all end at the default of 100, because atoi() gives 0
    // for text without a leading number.
    int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 100;
}

TEST_F(SequenceTest, UndoingEverythingGivesBackThePlan) {
    run_sequences(std::string(BRISK_SOURCE_DIR) + "/examples/plan.dxf", 17, sequences());
}

TEST_F(SequenceTest, UndoingEverythingGivesBackLibraryDrawings) {
    const char* drawings[] = {"/usr/share/librecad/library/architecture/bath/Bathtub.dxf",
                              "/usr/share/librecad/library/elektro/relay-iso/Relay.dxf"};
    int ran = 0;
    for (const char* path : drawings) {
        if (!std::filesystem::exists(path)) continue;
        // The seed counts the drawings found, not their place in the list: if the first is
        // missing, the second runs with 1700 instead of 1701.
        run_sequences(path, 1700 + uint32_t(ran), sequences());
        // Lets go of this drawing's host before the next path is opened.
        host.reset();
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "librecad-data is not installed";
}

} // namespace
} // namespace brisk::testing
