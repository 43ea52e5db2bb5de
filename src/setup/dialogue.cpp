/*
 * Runs the opening conversation of a program run: it prints the banner, asks for a project code
 * and a parameter number, and starts the audit report. An answer supplied in the platform's notes
 * is used up before the console is asked. Both prompts share one count of answers, which locates a
 * bad entry in an error. The project code and the suffix looked up from the parameter number are
 * stored in the run state, and the file name builders at the end read them from there, so they
 * must be called after those fields are set.
 */
#include "setup/dialogue.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/fortran_format.h"

namespace mv4 {

namespace {

// Three characters per parameter number from 12 on, each followed by a point;
// blanks for the numbers that have no code.
constexpr std::string_view nmSUFFXs =
    "GVL.SND.MUD.CLY.GRZ.SRT.   .CLM.   .RCK.VEG.CRB.   .OCB.SHS.POR.PWV.   .CSS.";

constexpr std::string_view kRetry = "Some problem with that - please retry";
// Takes the place of a file name in a RecordError, with the answer count as the record number.
constexpr std::string_view kConsole = "console input";

void blankLine(Platform& p) { say(p, FreeLine() << ""); }

// The answer given on the command line in place of the typed one, once;
// otherwise the typed answer.
std::string answerOf(Platform& p, std::optional<std::string>& given) {
    if (!given) return askLine(p);
    std::string a = std::move(*given);
    // Moving the text out leaves the optional engaged, so it must be cleared; otherwise a refused
    // answer would come back at each retry and the loop would never reach the console.
    given.reset();
    return a;
}

void banner(Platform& p) {
    const std::string equals(47, '=');
    blankLine(p);
    say(p, FreeLine() << equals);
    say(p, FreeLine() << "        BENTHOVA INTERPOLATOR");
    blankLine(p);
    say(p, FreeLine() << " Program mv4_DEZu " << "to interpolate seabed properties");
    blankLine(p);
    say(p, FreeLine() << "Thalvora seabed interpolator, Linux edition");
    say(p, FreeLine() << equals);
    blankLine(p);
    blankLine(p);
}

// An A3 answer: the first three characters, blank padded.
std::string readA3(std::string_view answer) {
    // Short answers are padded, so "AB" becomes "AB " and an empty answer becomes three blanks,
    // which acceptableProject refuses.
    std::string code(answer.substr(0, 3));
    code.resize(3, ' ');
    return code;
}

// The code becomes part of every file name of the run, so it may name no
// other folder: a separator or a control character is refused.
bool acceptableProject(std::string_view code) {
    if (code == "   ") return false;
    for (char ch : code) {
        // Where char is signed, bytes above 0x7f are negative and would pass for control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

std::string askProject(Platform& p, long& answers) {
    for (;;) {
        say(p, FreeLine() << "Which project (3-letter code; eg. ADR,NYB)...");
        const std::string answer = answerOf(p, p.notes().projectAnswer);
        // Refused answers count too, so a later error gives the position among all answers taken.
        ++answers;
        std::string code = readA3(answer);
        blankLine(p);
        if (acceptableProject(code)) return code;
        say(p, FreeLine() << kRetry);
        blankLine(p);
    }
}

int askParameter(Platform& p, long& answers) {
    for (;;) {
        say(p, FreeLine() << "The parameters are:...");
        say(p, FreeLine() << "   {12 Gravel; 13 Sand; 14 Mud; 15 Clay;" << " 16 Grainsize; 17 Sorting;");
        say(p, FreeLine() << "    19 ClsMshp; 21 RockMshp; 22 WeedMshp;" << " 23 Carbonate; 25 OrgCarbon;");
        say(p, FreeLine() << "    26 LgShearStr; 27 Porosity; 28 PWaveVel;" << " 30 LgCritShrStrs }");
        say(p, FreeLine() << "Of these, which parameter number ? (i2)...");
        const std::string answer = answerOf(p, p.notes().parameterAnswer);
        ++answers;
        const std::string_view field = fieldAt(answer, 1, 2);
        const std::optional<long> value = parseI(field);
        // Text that is no number ends the dialogue with an exception; only a number outside 12 to
        // 30 is asked for again.
        if (!value)
            throw RecordError("bad value \"" + std::string(field) + "\" in the parameter number field (I2)",
                              std::string(kConsole), answers);
        blankLine(p);
        if (*value >= 12 && *value <= 30) return static_cast<int>(*value);
        say(p, FreeLine() << kRetry);
    }
}

// "Project SET file:" and the parameter, on the console and in the report alike.
FreeLine setFileLine(const std::string& shownName) { return FreeLine() << "Project SET file:  " << shownName; }
FreeLine parameterLine(int iPARAM) { return FreeLine() << "  and parameter to interpolate:  " << iPARAM; }

}  // namespace

// Each code takes four characters with its point, so 25 starts at 4 * 13 = 52 and gives "OCB". The
// bounds check turns numbers below 12 or above 30 into blanks.
std::string suffixOf(int iPARAM) {
    const long at = 4L * (iPARAM - 12);
    if (at < 0 || at + 3 > static_cast<long>(nmSUFFXs.size())) return "   ";
    return std::string(nmSUFFXs.substr(static_cast<std::size_t>(at), 3));
}

StartUp startDialogue(Platform& p, RunState& rs, RunSettings& set) {
    setStartValues(rs);
    banner(p);

    long answers = 0;
    rs.proj.projectS = askProject(p, answers);
    StartUp su;
    su.shownSettingsName = "_" + rs.proj.projectS + "_ZUV.SET";

    set.iPARAM = askParameter(p, answers);

    say(p, FreeLine() << "nmSUFFXs:");
    say(p, FreeLine() << nmSUFFXs);
    say(p, FreeLine());
    // Must come before the audit report is created, because its name contains the suffix.
    rs.suffix.suffixS = suffixOf(set.iPARAM);

    say(p, setFileLine(su.shownSettingsName));
    say(p, parameterLine(set.iPARAM));
    blankLine(p);

    // With project ADR and parameter 13 the name is workDIRS followed by "_ADR_SNDa.txt".
    su.audit = TextWriter::create(p, auditReportName(rs));
    // Set only after create has returned, so an exception there leaves the flag untouched.
    p.notes().auditWritten = true;
    su.audit.record((FreeLine() << "Audit Report for Interpolation of Thalvora data").str());
    su.audit.record((FreeLine() << std::string(47, '*')).str());
    su.audit.record(setFileLine(su.shownSettingsName).str());
    su.audit.record(parameterLine(set.iPARAM).str());
    su.audit.record(FreeLine().str());
    return su;
}

std::string settingsFileName(const RunFixed& rs) { return rs.proj.workDIRS + "_" + rs.proj.projectS + "_ZUV.SET"; }

std::string auditReportName(const RunFixed& rs) {
    return rs.proj.workDIRS + "_" + rs.proj.projectS + "_" + rs.suffix.suffixS + "a.txt";
}

}  // namespace mv4
