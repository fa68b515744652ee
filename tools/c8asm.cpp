// c8asm: the assembler proper. Pass one reads every line, matches each
// instruction to its form and places the labels; pass two evaluates the
// operands, now that every label is known, and encodes the words.
#include "c8asm.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

namespace {

// Values are 64-bit signed whatever the word size of the machine; a number
// or a sum beyond that is an error, never a wrap.
using Value = int64_t;
// Both limits are tested before the arithmetic, in readNumber and addChecked, because signed
// overflow is undefined in C++ and could not be detected afterwards.
constexpr Value valueMax = INT64_MAX;
constexpr Value valueMin = INT64_MIN;

// Address of the program's first byte. Label values count from here, so a label on the first
// instruction is 0x200, not 0.
constexpr unsigned origin = 0x200;
// 0x1000 - 0x200 = 0xE00, which is 3584 bytes.
constexpr unsigned maxProgram = 0x1000 - origin;

// Operand kinds in the instruction forms: r register (the first is X, the
// second Y), k byte, a 12-bit address, n nibble; any other word must be
// written as it stands (I, DT, ST, K, F, B, [I], V0).
struct Form {
    const char *mnemonic;
    const char *operands; // space-separated operand kinds
    // The word with its operand bits still zero; encode ORs the registers and values into it.
    uint16_t base;
};

// matchForm takes the first row that fits. Rows sharing a mnemonic differ in operand count or in
// kinds that exclude each other, so "SE V1, 5" and "SE V1, V2" cannot be confused. The one-operand
// SHR and SHL leave the Y bits at 0.
const Form formTBL[] = {
    {"CLS", "", 0x00E0},        {"RET", "", 0x00EE},
    {"SYS", "a", 0x0000},       {"JP", "a", 0x1000},
    {"JP", "V0 a", 0xB000},     {"CALL", "a", 0x2000},
    {"SE", "r k", 0x3000},      {"SE", "r r", 0x5000},
    {"SNE", "r k", 0x4000},     {"SNE", "r r", 0x9000},
    {"LD", "r k", 0x6000},      {"LD", "r r", 0x8000},
    {"LD", "I a", 0xA000},      {"LD", "r DT", 0xF007},
    {"LD", "r K", 0xF00A},      {"LD", "DT r", 0xF015},
    {"LD", "ST r", 0xF018},     {"LD", "F r", 0xF029},
    {"LD", "B r", 0xF033},      {"LD", "[I] r", 0xF055},
    {"LD", "r [I]", 0xF065},    {"ADD", "r k", 0x7000},
    {"ADD", "r r", 0x8004},     {"ADD", "I r", 0xF01E},
    {"OR", "r r", 0x8001},      {"AND", "r r", 0x8002},
    {"XOR", "r r", 0x8003},     {"SUB", "r r", 0x8005},
    {"SHR", "r", 0x8006},       {"SHR", "r r", 0x8006},
    {"SUBN", "r r", 0x8007},    {"SHL", "r", 0x800E},
    {"SHL", "r r", 0x800E},     {"RND", "r k", 0xC000},
    {"DRW", "r r n", 0xD000},   {"SKP", "r", 0xE09E},
    {"SKNP", "r", 0xE0A1},
};

// V0 is absent because registerOf already recognises it; isReserved joins the two tests.
const char *const keywordTBL[] = {"I", "DT", "ST", "K", "F", "B", "[I]"};

// Both ends are inclusive. The kind is an operand letter from formTBL or the dataKind of an Item,
// and name completes the error message in fits.
struct Range {
    char kind;
    Value low, high;
    const char *name;
};

// Bytes may be written negative (ADD V1, -1) and are stored modulo 256.
const Range rangeTBL[] = {
    {'k', -128, 255, "a byte (-128 to 255)"},
    {'a', 0, 0xFFF, "an address (0 to 0xFFF)"},
    {'n', 0, 15, "a nibble (0 to 15)"},
    {'d', -128, 255, "a data byte (-128 to 255)"},
    {'w', 0, 0xFFFF, "a data word (0 to 0xFFFF)"},
};

std::string upper(std::string s)
{
    // The cast matters: toupper is undefined for a negative char, which a non-ASCII byte in the
    // source can be.
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Stripping "\r" as well lets sources with CRLF line ends work, since run splits at "\n" alone.
std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A digit cannot start a name, which is how evaluate tells a number from a symbol by the first
// character of a term.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool isNameChar(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

bool isName(const std::string &s)
{
    if (s.empty() || !isNameStart(s[0]))
        return false;
    for (char c : s)
        if (!isNameChar(c))
            return false;
    return true;
}

// The register number of "V0" to "VF", or -1.
int registerOf(const std::string &s)
{
    // The length must be exactly two, so "V10" is no register and remains usable as a label, while
    // "VA" is register 10.
    if (s.size() != 2 || (s[0] != 'V' && s[0] != 'v') || !std::isxdigit(static_cast<unsigned char>(s[1])))
        return -1;
    return int(std::stoi(s.substr(1), nullptr, 16));
}

bool isKeyword(const std::string &s)
{
    std::string u = upper(s);
    for (const char *k : keywordTBL)
        if (u == k)
            return true;
    return false;
}

bool isReserved(const std::string &s) { return registerOf(s) >= 0 || isKeyword(s); }

// Blank text gives no operands, but an empty place between or after commas is kept: "V1," gives
// "V1" and "". The empty one is then reported as an error instead of being dropped.
std::vector<std::string> splitOperands(const std::string &text)
{
    std::vector<std::string> out;
    if (trim(text).empty())
        return out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        out.push_back(trim(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

// An empty pattern gives an empty list, which is what lets CLS and RET match a line without
// operands.
std::vector<std::string> splitWords(const std::string &pattern)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < pattern.size()) {
        size_t space = pattern.find(' ', start);
        if (space == std::string::npos)
            space = pattern.size();
        out.push_back(pattern.substr(start, space - start));
        start = space + 1;
    }
    return out;
}

// The value of a digit in the given base, or -1.
int digitValue(char c, int base)
{
    // Hex letters are worked out first and then rejected by the base: "F" gives 15, which passes
    // for base 16 and becomes -1 for base 10.
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                            : -1;
    return d < base ? d : -1;
}

enum class Number { read, unreadable, tooLarge };

// Reads the digits of a number in the given base into value.
Number readNumber(const std::string &digits, int base, Value &value)
{
    if (digits.empty())
        return Number::unreadable;
    // The digits are all checked before any is converted, so a number with a bad character counts
    // as unreadable even if its leading digits would already overflow.
    for (char c : digits)
        if (digitValue(c, base) < 0)
            return Number::unreadable;
    value = 0;
    for (char c : digits) {
        int d = digitValue(c, base);
        // Rearranged from value * base + d > valueMax so that the test itself cannot overflow. In
        // base 10, 922337203685477580 followed by 7 just fits; followed by 8 it is too large.
        if (value > (valueMax - d) / base)
            return Number::tooLarge;
        value = value * base + d;
    }
    return Number::read;
}

// sum + term, or sum - term; false, with sum unchanged, when the result
// would leave the range of a Value.
bool addChecked(Value &sum, Value term, bool subtract)
{
    // The term is moved to the limit's side, where its sign guarantees that the sum stays in
    // range. Four cases are needed because a term can be negative, through a name set by equ:
    // subtracting -1 from valueMax is caught by sum > valueMax + term.
    bool outside = subtract ? (term < 0 ? sum > valueMax + term : sum < valueMin + term)
                            : (term > 0 ? sum > valueMax - term : sum < valueMin - term);
    if (outside)
        return false;
    sum = subtract ? sum - term : sum + term;
    return true;
}

// One statement that takes room in the program, kept between the passes.
struct Item {
    int line;
    unsigned address;
    const Form *form;                  // null for data
    char dataKind;                     // 'd' bytes, 'w' words
    std::vector<std::string> operands; // as written
};

// Serves a single run: symbols, items, result and here are not reset, so assemble makes a new
// object for each source.
class Assembler {
public:
    AsmResult run(const std::string &source);

private:
    // Holds labels and equ names alike, keyed as written: unlike mnemonics and registers, names
    // are case-sensitive.
    std::map<std::string, Value> symbols;
    // Kept in source order. encode emits in the same order, which is what makes the label
    // addresses from pass one agree with the byte positions.
    std::vector<Item> items;
    AsmResult result;
    // Address of the next item. readLine must advance it by exactly the number of bytes encode
    // will emit for that item, or every later label is wrong.
    unsigned here = origin;

    // Recording an error does not stop the work, so one run reports as many as it finds; run then
    // discards the bytes.
    void error(int line, const std::string &message) { result.errors.push_back({line, message}); }
    void readLine(int line, std::string text);
    void define(int line, const std::string &name, Value value);
    const Form *matchForm(int line, const std::string &mnemonic, const std::vector<std::string> &operands);
    bool evaluate(int line, const std::string &text, Value &value, bool knownOnly);
    bool fits(int line, char kind, const std::string &text, Value &value);
    void encode(const Item &item);
    void emit(unsigned word, int bytes);
};

void Assembler::define(int line, const std::string &name, Value value)
{
    // A name such as "VA" or "K" would be taken for a register or keyword by matchForm and could
    // not be used as an address. When a name is defined twice, the first value stays.
    if (isReserved(name))
        error(line, "'" + name + "' is a reserved word and cannot be a name");
    else if (symbols.count(name))
        error(line, "'" + name + "' is defined twice");
    else
        symbols[name] = value;
}

// Reads an expression: numbers and names joined by + and -. In pass one
// (knownOnly) only names defined above may be used.
bool Assembler::evaluate(int line, const std::string &text, Value &value, bool knownOnly)
{
    std::string s = trim(text);
    if (s.empty()) {
        error(line, "a value is missing");
        return false;
    }
    const std::string outOfRange = "value out of range in '" + s + "' (values are 64-bit signed)";
    // Starting from 0 lets a leading sign work like any other: "-5" is computed as 0 - 5. After a
    // failure value may hold a partial sum.
    value = 0;
    size_t i = 0;
    bool subtract = false;
    if (s[0] == '-' || s[0] == '+') {
        subtract = s[0] == '-';
        i = 1;
    }
    for (;;) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            i++;
        size_t start = i;
        // Digits and letters are taken together, so "0x1F" is one term, and "12ab" is reported as
        // a bad number rather than split.
        while (i < s.size() && isNameChar(s[i]))
            i++;
        std::string term = s.substr(start, i - start);
        Value v = 0;
        if (term.empty()) {
            error(line, "cannot read the value '" + s + "'");
            return false;
        }
        if (std::isdigit(static_cast<unsigned char>(term[0]))) {
            int base = 10;
            std::string digits = term;
            // A bare "0x" has nothing after its prefix, so it stays decimal and fails at the "x"
            // as unreadable.
            if (term.size() > 2 && term[0] == '0' && (term[1] == 'x' || term[1] == 'X'))
                base = 16, digits = term.substr(2);
            else if (term.size() > 2 && term[0] == '0' && (term[1] == 'b' || term[1] == 'B'))
                base = 2, digits = term.substr(2);
            Number read = readNumber(digits, base, v);
            if (read == Number::unreadable) {
                error(line, "cannot read the number '" + term + "'");
                return false;
            }
            if (read == Number::tooLarge) {
                error(line, outOfRange);
                return false;
            }
        } else {
            // Registers and keywords end up here too when used as data: "DB V1" is an unknown
            // label, because define refuses reserved names.
            auto found = symbols.find(term);
            if (found == symbols.end()) {
                error(line, knownOnly ? "'" + term + "' is not defined above" : "unknown label '" + term + "'");
                return false;
            }
            v = found->second;
        }
        if (!addChecked(value, v, subtract)) {
            error(line, outOfRange);
            return false;
        }
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            i++;
        if (i == s.size())
            return true;
        if (s[i] != '+' && s[i] != '-') {
            error(line, "cannot read the value '" + s + "'");
            return false;
        }
        subtract = s[i] == '-';
        i++;
    }
}

// Belongs to pass two, where each label has its address; forward references therefore resolve. On
// a range error value still holds the number that did not fit.
bool Assembler::fits(int line, char kind, const std::string &text, Value &value)
{
    if (!evaluate(line, text, value, false))
        return false;
    for (const Range &r : rangeTBL) {
        if (r.kind == kind && (value < r.low || value > r.high)) {
            error(line, "value " + std::to_string(value) + " ('" + text + "') does not fit in " + r.name);
            return false;
        }
    }
    return true;
}

const Form *Assembler::matchForm(int line, const std::string &mnemonic, const std::vector<std::string> &operands)
{
    // Separates the two messages below: a mnemonic that does not exist, and one that exists but
    // not with these operands.
    bool known = false;
    for (const Form &form : formTBL) {
        if (mnemonic != form.mnemonic)
            continue;
        known = true;
        std::vector<std::string> kinds = splitWords(form.operands);
        if (kinds.size() != operands.size())
            continue;
        bool ok = true;
        for (size_t i = 0; i < kinds.size() && ok; i++) {
            const std::string &kind = kinds[i];
            const std::string &op = operands[i];
            // Only the shape of an operand is checked here, its value in pass two. A value kind
            // must refuse registers and keywords: otherwise "LD V0, K" would match "r k" and never
            // reach the "r K" row.
            int reg = registerOf(op);
            if (kind == "r")
                ok = reg >= 0;
            else if (kind == "V0")
                ok = reg == 0;
            else if (kind == "k" || kind == "a" || kind == "n")
                ok = reg < 0 && !isKeyword(op) && !op.empty();
            else
                ok = upper(op) == kind;
        }
        if (ok)
            return &form;
    }
    std::string written;
    for (size_t i = 0; i < operands.size(); i++)
        written += (i ? ", " : "") + operands[i];
    if (!known)
        error(line, "unknown mnemonic '" + mnemonic + "'");
    else
        error(line, mnemonic + " does not take the operands '" + written + "'");
    return nullptr;
}

void Assembler::readLine(int line, std::string text)
{
    size_t semi = text.find(';');
    if (semi != std::string::npos)
        text.erase(semi);
    text = trim(text);

    // Leading labels.
    for (;;) {
        // Several labels may share a line and get the same address. If the text before the colon
        // is no name, the loop stops and the text is read as a statement: "1x: CLS" ends as
        // unknown mnemonic "1X:".
        size_t colon = text.find(':');
        if (colon == std::string::npos || !isName(trim(text.substr(0, colon))))
            break;
        define(line, trim(text.substr(0, colon)), Value(here));
        text = trim(text.substr(colon + 1));
    }
    if (text.empty())
        return;

    size_t space = text.find_first_of(" \t");
    std::string word = text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : trim(text.substr(space));

    // NAME equ value
    size_t restSpace = rest.find_first_of(" \t");
    // Tested before the mnemonic, so the second word decides. With nothing after equ, evaluate
    // gets an empty text and reports the missing value.
    if (upper(rest.substr(0, restSpace)) == "EQU") {
        Value value = 0;
        if (!isName(word))
            error(line, "'" + word + "' cannot be a name");
        else if (evaluate(line, restSpace == std::string::npos ? "" : rest.substr(restSpace), value, true))
            define(line, word, value);
        return;
    }

    std::string mnemonic = upper(word);
    std::vector<std::string> operands = splitOperands(rest);
    for (std::string &op : operands) {
        // "[ I ]" reads as "[I]".
        if (!op.empty() && op[0] == '[') {
            std::string packed;
            for (char c : op)
                if (c != ' ' && c != '\t')
                    packed += c;
            op = packed;
        }
    }
    if (mnemonic == "DB" || mnemonic == "DW") {
        if (operands.empty()) {
            error(line, mnemonic + " needs at least one value");
            return;
        }
        char kind = mnemonic == "DB" ? 'd' : 'w';
        items.push_back({line, here, nullptr, kind, operands});
        // The size follows from the operand count alone, so the values may name labels further
        // down. "DW 1, 2, 3" advances by 6.
        here += unsigned(operands.size()) * (kind == 'd' ? 1 : 2);
        return;
    }
    const Form *form = matchForm(line, mnemonic, operands);
    // The rejected line takes no room, which shifts later labels, but the recorded error already
    // means that no bytes are returned.
    if (form == nullptr)
        return;
    items.push_back({line, here, form, 0, operands});
    here += 2;
}

void Assembler::emit(unsigned word, int bytes)
{
    // High byte first: 0x00E0 is stored as 00 E0.
    if (bytes == 2)
        result.bytes.push_back(uint8_t((word >> 8) & 0xFF));
    result.bytes.push_back(uint8_t(word & 0xFF));
}

void Assembler::encode(const Item &item)
{
    if (item.form == nullptr) {
        for (const std::string &op : item.operands) {
            Value v = 0;
            // The result can be ignored: a failure has recorded its error, and run clears the
            // bytes then.
            fits(item.line, item.dataKind, op, v);
            emit(unsigned(v), item.dataKind == 'd' ? 1 : 2);
        }
        return;
    }
    std::vector<std::string> kinds = splitWords(item.form->operands);
    unsigned word = item.form->base;
    int registersSeen = 0;
    for (size_t i = 0; i < kinds.size(); i++) {
        const std::string &kind = kinds[i];
        if (kind == "r") {
            // The first register goes to bits 8-11, the second to bits 4-7. "DRW V1, V2, 5" builds
            // 0xD000 | 0x100 | 0x20 | 5 = 0xD125.
            word |= unsigned(registerOf(item.operands[i])) << (registersSeen == 0 ? 8 : 4);
            registersSeen++;
        } else if (kind == "k" || kind == "a" || kind == "n") {
            Value v = 0;
            // The mask keeps a negative byte out of the other fields: -1 becomes 0xFFFFFFFF as
            // unsigned, and "ADD V1, -1" must give 0x71FF.
            if (fits(item.line, kind[0], item.operands[i], v))
                word |= unsigned(v) & (kind == "k" ? 0xFFu : kind == "a" ? 0xFFFu : 0xFu);
        }
    }
    emit(word, 2);
}

AsmResult Assembler::run(const std::string &source)
{
    int line = 1;
    size_t start = 0;
    // With <=, an empty source or the end after a final newline is still read as one empty line;
    // start then passes the size and the loop ends.
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        readLine(line, source.substr(start, end - start));
        start = end + 1;
        line++;
    }
    for (const Item &item : items)
        encode(item);
    // Checked only without other errors, since rejected lines would make the size meaningless.
    // line was advanced past the end, so line - 1 is the last line read.
    if (result.errors.empty() && result.bytes.size() > maxProgram)
        error(line - 1, "the program takes " + std::to_string(result.bytes.size()) + " bytes, more than the " +
                            std::to_string(maxProgram) + " that fit from 0x200");
    if (!result.errors.empty())
        result.bytes.clear();
    // Errors of pass two were appended after all those of pass one, so they are put in line order
    // here; the stable sort keeps those of one line in the order found.
    std::stable_sort(result.errors.begin(), result.errors.end(),
                     [](const AsmError &a, const AsmError &b) { return a.line < b.line; });
    return result;
}

} // namespace

AsmResult assemble(const std::string &source)
{
    Assembler assembler;
    return assembler.run(source);
}
