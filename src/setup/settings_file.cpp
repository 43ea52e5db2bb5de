#include "setup/settings_file.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/console.h"
#include "common/fortran_format.h"
#include "common/text_parse.h"
#include "setup/dialogue.h"

namespace mv4 {

namespace {

constexpr std::size_t kLineWidth = 1024;  // characters of a line that count
constexpr long kMaxLines = 100;           // lines read at most

// The keys in the order they are tested; the first one found on a line wins.
// `width` is the number of leading characters that hold the value.
enum class KeyId {
    preRUNbathyS, calibrateS, PREPAREdataS, interpTYPs, idwPWR, iPARAM, wghtngTYPs, nbrTYPs,
    nnQUADs, nnSRCH, typSRCHrad, kmSRCHradMX, adjstSRCHrad, dgCELLsz, latMN, lonMN, nCOLS,
    nROWS, BOXwdMN, BOXwdMX, BOXtop, BOXbot, EndSetup,
};

struct Key {
    std::string_view text;
    std::size_t width;
    KeyId id;
};

constexpr std::array<Key, 23> kKeys{{
    {"=preRUNbathyS", 1, KeyId::preRUNbathyS},
    {"=calibrateS", 1, KeyId::calibrateS},
    {"=PREPAREdataS", 1, KeyId::PREPAREdataS},
    {"=interpTYPs", 3, KeyId::interpTYPs},
    {"=idwPWR", 3, KeyId::idwPWR},
    {"=iPARAM", 2, KeyId::iPARAM},
    {"=wghtngTYPs", 3, KeyId::wghtngTYPs},
    {"=nbrTYPs", 3, KeyId::nbrTYPs},
    {"=nnQUADs", 3, KeyId::nnQUADs},
    {"=nnSRCH", 3, KeyId::nnSRCH},
    {"=typSRCHrad", 3, KeyId::typSRCHrad},
    {"=kmSRCHradMX", 3, KeyId::kmSRCHradMX},
    {"=adjstSRCHrad", 3, KeyId::adjstSRCHrad},
    {"=dgCELLsz", 8, KeyId::dgCELLsz},
    {"=latMN", 10, KeyId::latMN},
    {"=lonMN", 10, KeyId::lonMN},
    {"=nCOLS", 4, KeyId::nCOLS},
    {"=nROWS", 4, KeyId::nROWS},
    {"=BOXwdMN", 5, KeyId::BOXwdMN},
    {"=BOXwdMX", 5, KeyId::BOXwdMX},
    {"=BOXtop", 6, KeyId::BOXtop},
    {"=BOXbot", 6, KeyId::BOXbot},
    {"=EndSetup", 0, KeyId::EndSetup},
}};

// The first `width` characters of the line, blank padded when it is shorter.
std::string leading(std::string_view line, std::size_t width) {
    std::string v(line.substr(0, width));
    v.resize(width, ' ');
    return v;
}

// A number field: the characters as they stand.
float realValue(std::string_view line, std::size_t width) { return str2num(leading(line, width)); }

// A whole-number field: a point is put after the characters so that they read
// as the whole part, and the number is cut toward zero.
int wholeValue(std::string_view line, std::size_t width) {
    const float v = str2num(leading(line, width) + ".");
    return static_cast<int>(std::trunc(v));
}

// A number field rounded to the nearest whole number, halves away from zero.
int roundedValue(std::string_view line, std::size_t width) {
    return static_cast<int>(std::lround(realValue(line, width)));
}

// How a number key's value is read from its field.
enum class Rule { None, Whole, Real, Rounded };

Rule ruleOf(KeyId id) {
    switch (id) {
        case KeyId::idwPWR: case KeyId::iPARAM: case KeyId::nnSRCH: case KeyId::kmSRCHradMX:
        case KeyId::BOXwdMN: case KeyId::BOXwdMX:
            return Rule::Whole;
        case KeyId::dgCELLsz: case KeyId::latMN: case KeyId::lonMN: case KeyId::BOXtop: case KeyId::BOXbot:
            return Rule::Real;
        case KeyId::nCOLS: case KeyId::nROWS:
            return Rule::Rounded;
        default:
            return Rule::None;
    }
}

// The value as the field's rule reads `text`.
float readAs(Rule rule, std::string_view text, std::size_t width) {
    switch (rule) {
        case Rule::Whole: return static_cast<float>(wholeValue(text, width));
        case Rule::Rounded: return static_cast<float>(roundedValue(text, width));
        default: return realValue(text, width);
    }
}

// A number field that the digit rule reads as other than what the line
// holds before its key (blanks, letters or the key itself inside the field
// count as digits): a warning with the characters of the field, what they
// read as and how to write the value so that it reads as meant.
void checkNumberField(Platform& p, const Key& k, std::string_view line, long lineNo, const std::string& file) {
    const Rule rule = ruleOf(k.id);
    if (rule == Rule::None) return;
    const std::size_t n = k.width;
    const std::string field = leading(line, n);
    std::string_view meant = line.substr(0, line.find(k.text));
    while (!meant.empty() && meant.front() == ' ') meant.remove_prefix(1);
    while (!meant.empty() && meant.back() == ' ') meant.remove_suffix(1);
    const float got = readAs(rule, line, n);
    std::string advice;
    if (plainNumberText(meant)) {
        const std::string clean(meant);
        const float want = rule == Rule::Whole ? std::trunc(str2num(clean))
                           : rule == Rule::Rounded ? static_cast<float>(std::lround(str2num(clean)))
                                                   : str2num(clean);
        if (got == want && field.find_first_not_of("0123456789+-. ") == std::string::npos) return;
        // What to write: whole numbers filled with leading zeros, others
        // followed by blanks up to the width of the field.
        std::string text;
        if (rule == Rule::Whole) {
            const long v = static_cast<long>(want);
            std::string digits = std::to_string(v < 0 ? -v : v);
            const std::size_t room = n - (v < 0 ? 1 : 0);
            if (digits.size() <= room) {
                if (v < 0) text.push_back('-');
                text.append(room - digits.size(), '0');
                text += digits;
            }
        } else {
            text = rule == Rule::Rounded ? std::to_string(std::lround(str2num(clean))) : clean;
            if (text.size() <= n) text.resize(n, ' ');
            else text.clear();
        }
        if (!text.empty() && want == readAs(rule, text + std::string(k.text), n))
            advice = "; write it as " + text + std::string(k.text);
        else
            advice = "; " + clean + " does not fit the " + std::to_string(n) + " characters of the field";
    } else if (field.find_first_not_of("0123456789+-. ") == std::string::npos) {
        return;
    }
    p.notes().warnings.add("settings value fields",
                           "settings file " + file + ", line " + std::to_string(lineNo) + ": the value of " +
                               std::string(k.text) + " is taken from the first " + std::to_string(n) +
                               " characters of the line, \"" + shownText(field) + "\", which read as " + numberText(got) +
                               advice);
}

void blankText(std::string& s, std::size_t width) {
    if (s.empty()) s.assign(width, ' ');
}

// Unset text settings read as blanks of their width.
void blankTexts(RunState& rs, RunSettings& set) {
    blankText(set.preRUNbathyS, 1);
    blankText(rs.calib.calibrateS, 1);
    blankText(set.PREPAREdataS, 1);
    blankText(set.interpTYPs, 3);
    blankText(set.wghtngTYPs, 3);
    blankText(set.nbrTYPs, 3);
    blankText(set.nnQUADs, 3);
    blankText(rs.rads.typSRCHrad, 3);
    blankText(rs.rads.adjstSRCHrad, 3);
}

// The seventeen lines that document the inputs of the run.
std::array<FreeLine, 17> echoLines(const RunState& rs, const RunSettings& set) {
    return {{
        FreeLine() << "workDIRS          { " << rs.proj.workDIRS << " }",
        FreeLine() << "projectS          { " << rs.proj.projectS << " }",
        FreeLine() << "preRUNbathyS      { " << set.preRUNbathyS << " }",
        FreeLine() << "PREPAREdataS / calibrateS { " << set.PREPAREdataS << " / " << rs.calib.calibrateS << " }",
        FreeLine() << "iPARAM            { " << set.iPARAM << " }",
        FreeLine() << "wghtngTYPs        { " << set.wghtngTYPs << " }",
        FreeLine() << "interpTYPs        { " << set.interpTYPs << " }",
        FreeLine() << "nbrTYPs / nnQUADs { " << set.nbrTYPs << ":" << set.nnQUADs << " }",
        FreeLine() << "nnSRCH            { " << set.nnSRCH << " }",
        FreeLine() << "typSRCHrad        { " << rs.rads.typSRCHrad << " }",
        FreeLine() << "adjstSRCHrad      { " << rs.rads.adjstSRCHrad << " }",
        FreeLine() << "kmSRCHradMX       { " << rs.rads.kmSRCHradMX << " }",
        FreeLine() << "dgCELLsz          { " << rs.rads.dgCELLsz << " }",
        FreeLine() << "nROWS,nCOLS       { " << rs.box.nROWS << rs.box.nCOLS << " }",
        FreeLine() << "latMN,lonMN       { " << rs.box.latMN << rs.box.lonMN << " }",
        FreeLine() << "iBOXwdMN,iBOXwdMX { " << set.iBOXwdMN << set.iBOXwdMX << " }",
        FreeLine() << "BOXtop,BOXbot     { " << rs.box.BOXtop << rs.box.BOXbot << " }",
    }};
}

}  // namespace

bool applySettingsLine(Platform& p, RunState& rs, RunSettings& set, std::string_view line, long lineNo) {
    line = line.substr(0, kLineWidth);
    // An apostrophe starts a comment; a line starting with code 0 is skipped too.
    if (!line.empty() && (line.front() == '\'' || line.front() == '\0')) return false;

    const Key* found = nullptr;
    for (const Key& k : kKeys) {
        if (line.find(k.text) != std::string_view::npos) {
            found = &k;
            break;
        }
    }
    if (found == nullptr) return false;
    if (lineNo > 0) checkNumberField(p, *found, line, lineNo, settingsFileName(rs));

    const std::size_t n = found->width;
    switch (found->id) {
        case KeyId::preRUNbathyS: set.preRUNbathyS = leading(line, n); break;
        case KeyId::calibrateS: rs.calib.calibrateS = leading(line, n); break;
        case KeyId::PREPAREdataS: set.PREPAREdataS = leading(line, n); break;
        case KeyId::interpTYPs: set.interpTYPs = leading(line, n); break;
        case KeyId::idwPWR: set.idwPWR = wholeValue(line, n); break;
        case KeyId::iPARAM: set.iPARAM = wholeValue(line, n); break;
        case KeyId::wghtngTYPs: set.wghtngTYPs = leading(line, n); break;
        case KeyId::nbrTYPs:
            set.nbrTYPs = leading(line, n);
            say(p, FreeLine() << "nbrTYPs=" << set.nbrTYPs);
            break;
        case KeyId::nnQUADs: set.nnQUADs = leading(line, n); break;
        case KeyId::nnSRCH: set.nnSRCH = wholeValue(line, n); break;
        case KeyId::typSRCHrad: rs.rads.typSRCHrad = leading(line, n); break;
        case KeyId::kmSRCHradMX: rs.rads.kmSRCHradMX = static_cast<float>(wholeValue(line, n)); break;
        case KeyId::adjstSRCHrad: rs.rads.adjstSRCHrad = leading(line, n); break;
        case KeyId::dgCELLsz: rs.rads.dgCELLsz = realValue(line, n); break;
        case KeyId::latMN: rs.box.latMN = realValue(line, n); break;
        case KeyId::lonMN: rs.box.lonMN = realValue(line, n); break;
        case KeyId::nCOLS: rs.box.nCOLS = roundedValue(line, n); break;
        case KeyId::nROWS: rs.box.nROWS = roundedValue(line, n); break;
        case KeyId::BOXwdMN: set.iBOXwdMN = wholeValue(line, n); break;
        case KeyId::BOXwdMX: set.iBOXwdMX = wholeValue(line, n); break;
        case KeyId::BOXtop: rs.box.BOXtop = realValue(line, n); break;
        case KeyId::BOXbot: rs.box.BOXbot = realValue(line, n); break;
        case KeyId::EndSetup:
            say(p, FreeLine() << "ENDSETUP");
            return true;
    }
    return false;
}

void readSettings(Platform& p, RunState& rs, RunSettings& set, TextWriter& audit) {
    blankTexts(rs, set);

    // A missing settings file reads as an empty one; it is never created.
    // One that is there but cannot be read is a file error, not an empty file.
    const std::string name = settingsFileName(rs);
    std::error_code ec;
    if (TextReader::exists(p, name) || std::filesystem::exists(p.path(name), ec)) {
        TextReader file = TextReader::open(p, name);
        std::string line;
        while (file.recordsRead() < kMaxLines && file.next(line)) {
            if (applySettingsLine(p, rs, set, line, file.recordsRead())) break;
        }
        file.close();
    }

    const std::array<FreeLine, 17> echo = echoLines(rs, set);

    say(p, FreeLine() << "");
    say(p, FreeLine() << "Echo the inputs to screen ======================");
    for (const FreeLine& l : echo) say(p, l);
    say(p, FreeLine() << "");

    audit.record(FreeLine().str());
    audit.record((FreeLine() << "Echo the inputs ================================").str());
    for (const FreeLine& l : echo) audit.record(l.str());
    audit.record((FreeLine() << std::string(45, '-')).str());
    audit.record(FreeLine().str());

    say(p, FreeLine() << "End of Setup Inputs");
    say(p, FreeLine() << "");
    p.pause();
}

}  // namespace mv4
