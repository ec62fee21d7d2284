/*
 * Checks board identification, device enumeration, the start-up sequence and the splitting of list
 * entries, mostly through tables whose rows hold a case name, the inputs and the expected output.
 * Where the tested code talks to the library, a ScriptedLibrary is loaded with answers before the
 * call and asked afterwards which calls it received, while a RecordingWindow keeps what was shown.
 * The enumeration and start-up tests fix the locale before the call, because board names are
 * converted from its code page. One test gives both fakes the same journal, so that library calls
 * and window updates can be checked as one sequence.
 */
#include "discovery/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "discovery/identification.h"
#include "fakes/recording_window.h"
#include "fakes/scoped_locale.h"
#include "fakes/scripted_library.h"

namespace fifo {
namespace {

using test::LibraryFunction;
using test::RecordingWindow;
using test::ScopedLocale;
using test::ScriptedLibrary;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Expected once for each byte that the name conversion cannot decode, so a name with two such
// bytes contains it twice.
const std::string fffd = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// ---------------------------------------------------------------------------------------
// IdentifyBoard over the program's table.

struct IdCase {
    const char* name;
    // All 32 bits, so that rows can set bits above the 16 that count: 0xFFFF4210 must be judged
    // like 0x4210.
    std::uint32_t id;
    // Expected answer: true for two ADCs, false for one. An unknown ID also expects false.
    bool dual;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of IdCase.
// Without it a failing case would be printed as the raw bytes of the struct. The PrintTo overloads
// further down serve their own case types in the same way.
void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentifyBoardTest : public ::testing::TestWithParam<IdCase> {};

// The hex manipulator acts only on this assertion's message stream, so it needs no reset
// afterwards.
TEST_P(IdentifyBoardTest, DecidesAdcCount) {
    const IdCase& c = GetParam();
    EXPECT_EQ(discovery::IdentifyBoard(c.id), c.dual) << c.name << ": id 0x" << std::hex << c.id;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdentifyBoardTest,
    ::testing::Values(
        // Family rows: the ADC count comes from bit 2 alone, for every family code and
        // whatever the other low bits are.
        IdCase{"Family4210", 0x4210, true}, IdCase{"Family4230", 0x4230, true},
        IdCase{"Family5A40", 0x5A40, true}, IdCase{"Family5A60", 0x5A60, true},
        IdCase{"Family4210Bit2", 0x4214, false}, IdCase{"Family4230Bit2", 0x4234, false},
        IdCase{"Family5A40Bit2", 0x5A44, false}, IdCase{"Family5A60Bit2", 0x5A64, false},
        IdCase{"FamilyOtherLowBitsClear", 0x421B, true},  // 1011: bit 2 clear
        IdCase{"FamilyOtherLowBitsSet", 0x5A6F, false},   // 1111: bit 2 set
        IdCase{"FamilyNeighbourCode", 0x4220, false},     // not a family, no product line
        // Product-line rows: both codes, both ranges, inclusive at both ends.
        IdCase{"Line7100RangeAFirst", 0x7120, true}, IdCase{"Line7100RangeALast", 0x7123, true},
        IdCase{"Line7300RangeAFirst", 0x7320, true}, IdCase{"Line7300RangeALast", 0x7323, true},
        IdCase{"Line7100RangeBFirst", 0x7140, true}, IdCase{"Line7100RangeBLast", 0x7142, true},
        IdCase{"Line7300RangeBFirst", 0x7340, true}, IdCase{"Line7300RangeBLast", 0x7342, true},
        IdCase{"Line7100BelowRangeA", 0x711F, false}, IdCase{"Line7100AboveRangeA", 0x7124, false},
        IdCase{"Line7300BelowRangeB", 0x733F, false}, IdCase{"Line7300AboveRangeB", 0x7343, false},
        IdCase{"Line7100LowByteZero", 0x7100, false},
        IdCase{"NoLineSameLowByte", 0x7220, false},  // 0x7200 is no product line
        // Only the low 16 bits count.
        IdCase{"HighBitsIgnoredFamily", 0xFFFF4210, true},
        IdCase{"HighBitsIgnoredFamilyBit2", 0x00014214, false},
        IdCase{"HighBitsIgnoredLine", 0xABCD7341, true},
        IdCase{"HighBitsAloneAreNoMatch", 0x42100000, false},
        // Nothing known.
        IdCase{"Zero", 0x0000, false}, IdCase{"AllOnes", 0xFFFFFFFF, false}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Precedence of the rows. The program's family and product-line codes do not overlap,
// so the order of the rules is shown on a table whose rows do: family 0x7120 lies in
// product line 0x7100, whose range 0x24-0x27 holds IDs with bit 2 set.

constexpr std::array<std::uint16_t, 1> overlapFamilies = {0x7120};
// 0x7124 splits into line code 0x7100 and low byte 0x24, so it matches this row as well as family
// 0x7120. That double match is what the precedence cases need.
constexpr std::array<std::uint16_t, 1> overlapLines = {0x7100};
// In the first range the two rules disagree for each ID of the family: 0x24 to 0x27 have bit 2
// set, which means single by the family rule, while lying in the range means dual. The second
// range is outside the family, so 0x7131 can only be decided by the product-line rule.
constexpr std::array<discovery::ident::ByteRange, 2> overlapRanges = {
    discovery::ident::ByteRange{0x24, 0x27}, discovery::ident::ByteRange{0x30, 0x32}};
// The members are given by position: families, product lines, ranges. The first two arrays have
// the same type, so exchanging them would still compile and silently change what the cases test.
constexpr discovery::ident::Table overlapTable{overlapFamilies, overlapLines, overlapRanges};

class PrecedenceTest : public ::testing::TestWithParam<IdCase> {};

// Calls isDualAdc with its own table, since IdentifyBoard takes only an ID and works on the
// program's table.
TEST_P(PrecedenceTest, FamilyRowDecidesAlone) {
    const IdCase& c = GetParam();
    EXPECT_EQ(discovery::ident::isDualAdc(overlapTable, c.id), c.dual)
        << c.name << ": id 0x" << std::hex << c.id;
}

// 0x7124 has bit 2 set and low byte 0x24 inside a range; the expected false shows that a family
// match ends the decision and the range is not consulted. 0x7128 shows the opposite direction: its
// last digit is 1000, bit 2 is clear, and it stays dual although 0x28 is in neither range.
INSTANTIATE_TEST_SUITE_P(
    OverlappingRows, PrecedenceTest,
    ::testing::Values(
        // Family match with bit 2 set, low byte inside a product-line range: single.
        IdCase{"FamilyBit2BeatsLineRange", 0x7124, false},
        IdCase{"FamilyBit2BeatsLineRangeEnd", 0x7127, false},
        // Family match with bit 2 clear, low byte outside every range: still dual.
        IdCase{"FamilyBit2ClearOutsideRanges", 0x7128, true},
        // Not the family: the product-line rows decide.
        IdCase{"LineRangeWithoutFamily", 0x7131, true},
        IdCase{"LineOutsideRangeWithoutFamily", 0x7133, false}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// EnumerateBoards.

struct EnumCase {
    const char* name;
    // Passed to ScopedLocale before enumeration; it decides how the bytes of a name are decoded.
    const char* locale;
    // The highest index the library reports, not a count: 0 means one board, 1 means two, and a
    // negative value means none.
    std::int32_t highest;
    // The scripted answers to the name query, keyed by board index.
    std::map<std::int64_t, ScriptedLibrary::Name> names;
    // The complete expected list. Its size is also the expected number of name queries.
    std::vector<std::string> entries;
    // 0 as soon as the list has an entry, even if that entry is an error text; -1 for an empty
    // list.
    int selected;
};

void PrintTo(const EnumCase& c, std::ostream* os) {
    *os << c.name;
}

class EnumerateBoardsTest : public ::testing::TestWithParam<EnumCase> {};

TEST_P(EnumerateBoardsTest, FillsListAndSelectsFirst) {
    const EnumCase& c = GetParam();
    const ScopedLocale locale(c.locale);
    RecordingWindow window;
    // A stale entry and a stale selection are planted so that the test fails if enumeration
    // appends to the old list or leaves the old selection. This matters most in the cases without
    // a board, where no new entry would reveal it.
    window.devices = {"[0] left over from before"};
    window.selected = 3;
    ScriptedLibrary library;
    library.highestIndex = c.highest;
    library.names = c.names;

    discovery::EnumerateBoards(window, library);

    EXPECT_THAT(window.devices, ElementsAreArray(c.entries)) << c.name;
    EXPECT_EQ(window.selected, c.selected) << c.name;

    // One name query per board, in order, each with a 260-byte buffer and its length
    // variable preset to 260.
    const auto queries = library.callsOf(LibraryFunction::BRD_GetNameA);
    // A failed query and a name of length 0 still take a line in the list, so the number of
    // queries equals the number of entries in each case. With no board both are 0 and the loop
    // below does not run.
    ASSERT_EQ(queries.size(), c.entries.size()) << c.name;
    for (std::size_t k = 0; k < queries.size(); ++k) {
        EXPECT_EQ(queries[k].board, static_cast<std::int64_t>(k)) << c.name;
        EXPECT_EQ(queries[k].a, 260u) << c.name << ": capacity of query " << k;
        EXPECT_EQ(queries[k].b, 260u) << c.name << ": length preset of query " << k;
    }
    // Asked exactly once, also when the answer is negative and no name query follows.
    EXPECT_EQ(library.callsOf(LibraryFunction::BRD_GetHighestBoardIndex).size(), 1u) << c.name;
}

// A successful answer has status 0. The length is passed separately from the bytes so that a case
// can report one that disagrees with the text, as in 3 for "ABCDEF"; left out, the cases expect
// the whole text.
ScriptedLibrary::Name named(std::string bytes, std::optional<std::uint32_t> length = {}) {
    return {0, std::move(bytes), length};
}
// The text is filled in on purpose: after a non-zero status the entry must show the error and its
// number, never this text.
ScriptedLibrary::Name failing(std::uint32_t status) {
    return {status, "ignored", {}};
}

// The cases are built in a function because some need computed strings and some are added only
// where a code page can be selected.
std::vector<EnumCase> enumCases() {
    // 300 letters running through A to Z repeatedly, longer than the 260-byte name buffer. The
    // first 260 are exactly ten alphabets, so the expected entry ends in Z, and a cut that is off
    // by one would show.
    const std::string longName = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) {
            s += static_cast<char>('A' + i % 26);
        }
        return s;
    }();
    // A reported length is used up to 260 and no further. "AB" with length 1000 therefore gives
    // 260 bytes, the two letters and 258 zero bytes; these are built with the count constructor
    // because a plain literal would end at its first zero. A length of 0 leaves just the index and
    // its blank. Status 0xFFFFFFFF must read 4294967295, not -1. The smallest 32-bit value is
    // written as a subtraction because 2147483648 itself does not fit in a 32-bit int.
    std::vector<EnumCase> cases = {
        {"NoBoard", "C", -1, {}, {}, -1},
        {"VeryNegativeHighest", "C", -2147483647 - 1, {}, {}, -1},
        {"OneBoard", "C", 0, {{0, named("Alpha")}}, {"[0] Alpha"}, 0},
        {"TwoBoards", "C", 1, {{0, named("A")}, {1, named("B")}}, {"[0] A", "[1] B"}, 0},
        {"FailingQueryStatus5", "C", 0, {{0, failing(5)}}, {"[0] <Error 5 from BRD_GetName>"}, 0},
        {"FailingQueryShownUnsigned",
         "C",
         0,
         {{0, failing(0xFFFFFFFF)}},
         {"[0] <Error 4294967295 from BRD_GetName>"},
         0},
        {"FirstFailsSecondNamed",
         "C",
         1,
         {{0, failing(5)}, {1, named("B")}},
         {"[0] <Error 5 from BRD_GetName>", "[1] B"},
         0},
        {"LengthZero", "C", 0, {{0, named("Hidden", 0)}}, {"[0] "}, 0},
        {"LengthShorterThanText", "C", 0, {{0, named("ABCDEF", 3)}}, {"[0] ABC"}, 0},
        {"LengthAbove260",
         "C",
         0,
         {{0, named(longName, 300)}},
         {"[0] " + longName.substr(0, 260)},
         0},
        {"LengthAbove260ShortText",
         "C",
         0,
         {{0, named("AB", 1000)}},
         {"[0] AB" + std::string(258, '\0')},
         0},
    };
    // Names are converted from the code page of the user's locale; where a test can
    // select it, every case fixes it so that the host's settings do not leak in.
    if (test::canSelectCodePage) {
        // Under "C" the bytes E4 and FF are not ASCII, so each becomes one replacement character.
        // Under UTF-8 the pairs C3 BC and C3 9F are complete and stay as they are, whereas FF can
        // never occur and a final C3 lacks its second byte, so each of those is replaced. The last
        // name is written as two literals because a hex escape takes in every hex digit that
        // follows, and B is one.
        std::vector<EnumCase> codePageCases = {
            {"NonAsciiUnderCLocale",
             "C",
             0,
             {{0, named("Kan\xE4l \xFF")}},
             {"[0] Kan" + fffd + "l " + fffd},
             0},
            {"Utf8LocaleKeepsValidText",
             "C.UTF-8",
             0,
             {{0, named("Gr\xC3\xBC\xC3\x9F")}},
             {"[0] Gr\xC3\xBC\xC3\x9F"},
             0},
            {"Utf8LocaleReplacesInvalidBytes",
             "C.UTF-8",
             0,
             {{0, named("A\xFF"
                        "B\xC3")}},
             {"[0] A" + fffd + "B" + fffd},
             0},
        };
        // Added to the common cases, not put in their place: where no code page can be selected,
        // the cases above still run.
        cases.insert(cases.end(), codePageCases.begin(), codePageCases.end());
    }
    return cases;
}

// ValuesIn copies the elements, so the vector returned by enumCases() need not outlive this
// statement.
INSTANTIATE_TEST_SUITE_P(Cases, EnumerateBoardsTest, ::testing::ValuesIn(enumCases()),
                         [](const ::testing::TestParamInfo<EnumCase>& info) {
                             return std::string(info.param.name);
                         });

// An absurd highest index does not make enumeration run for hours and fill memory: the
// list stops at 1024 boards and the results pane says what the library reported.
struct BoundCase {
    const char* name;
    std::int32_t highest;
    // The smaller of highest + 1 and 1024, which is also the number of name queries expected.
    std::size_t entries;
    // The exact lines of the results pane; empty when no board was left out.
    std::vector<std::string> results;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

class EnumerationBoundTest : public ::testing::TestWithParam<BoundCase> {};

// No names are scripted here, so each query fails with status 1 and each entry is an error text.
// The limit therefore has to count failed boards as well as named ones.
TEST_P(EnumerationBoundTest, ListsAtMost1024Boards) {
    const BoundCase& c = GetParam();
    const ScopedLocale locale("C");
    RecordingWindow window;
    ScriptedLibrary library;
    library.highestIndex = c.highest;

    discovery::EnumerateBoards(window, library);

    // Must be an ASSERT: back() on an empty vector, in the next check, is undefined.
    ASSERT_EQ(window.devices.size(), c.entries) << c.name;
    // The last entry carries index 1023 when 1024 are listed, which shows that the boards dropped
    // are those at the high end.
    EXPECT_EQ(window.devices.back(),
              "[" + std::to_string(c.entries - 1) + "] <Error 1 from BRD_GetName>")
        << c.name;
    EXPECT_EQ(library.callsOf(LibraryFunction::BRD_GetNameA).size(), c.entries) << c.name;
    EXPECT_EQ(window.selected, 0) << c.name;
    EXPECT_EQ(window.results, c.results) << c.name;
}

// Index 1023 means exactly 1024 boards, so nothing is cut and no message appears. Index 1024 means
// 1025 boards, and the message quotes the reported index, not the count. The last row uses the
// largest 32-bit index, whose successor no longer fits in the same type.
INSTANTIATE_TEST_SUITE_P(
    HighestIndex, EnumerationBoundTest,
    ::testing::Values(
        BoundCase{"Exactly1024", 1023, 1024, {}},
        BoundCase{"OneTooMany",
                  1024,
                  1024,
                  {"BRAXEL.BRD_GetHighestBoardIndex reported 1024; only boards 0 to 1023 are "
                   "listed"}},
        BoundCase{"Int32Max",
                  2147483647,
                  1024,
                  {"BRAXEL.BRD_GetHighestBoardIndex reported 2147483647; only boards 0 to "
                   "1023 are listed"}}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// FormCreate: the start-up lines, exactly.

struct StartupCase {
    const char* name;
    std::uint32_t deviceId;
    std::uint32_t revision;
    // The leading line break belongs to this one trace entry; it is not an entry of its own.
    const char* idLine;
    // Also decides the expected twoAdcs flag, so the text and the flag cannot be set to disagree
    // within a row.
    const char* adcLine;
    const char* revisionLine;
};

void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

class FormCreateTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(FormCreateTest, WritesStartupLines) {
    const StartupCase& c = GetParam();
    const ScopedLocale locale("C");
    RecordingWindow window;
    // Starts as the opposite of the right answer, so both dual and single rows fail if start-up
    // leaves the flag alone, whatever the window's default is.
    window.twoAdcs = !discovery::IdentifyBoard(c.deviceId);  // must be overwritten
    ScriptedLibrary library;
    library.highestIndex = 1;
    library.names = {{0, named("Zero")}, {1, named("One")}};
    library.deviceId = c.deviceId;
    library.revision = c.revision;

    discovery::FormCreate(window, library);

    EXPECT_THAT(window.devices, ElementsAre("[0] Zero", "[1] One")) << c.name;
    EXPECT_EQ(window.selected, 0) << c.name;
    EXPECT_THAT(window.trace, ElementsAre(c.idLine, c.adcLine)) << c.name;
    EXPECT_THAT(window.results, ElementsAre(c.revisionLine)) << c.name;
    // The conversion to std::string makes this a comparison of text; two const char pointers would
    // be compared by address.
    EXPECT_EQ(window.twoAdcs, std::string(c.adcLine) == "dual-ADC detected") << c.name;
    EXPECT_TRUE(window.volts.empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FormCreateTest,
    ::testing::Values(StartupCase{"IdZero", 0x0, 0x00031507,
                                  "\r\nBRAXEL.BRD_GetDeviceID reported DeviceID: 0000",
                                  "single ADC detected", "FPGA Rev code: 00031507"},
                      StartupCase{"DualFamily", 0x4210, 0x1,
                                  "\r\nBRAXEL.BRD_GetDeviceID reported DeviceID: 4210",
                                  "dual-ADC detected", "FPGA Rev code: 00000001"},
                      StartupCase{"SingleFamilyLowerCaseDigits", 0x5A6C, 0xABCDEF,
                                  "\r\nBRAXEL.BRD_GetDeviceID reported DeviceID: 5A6C",
                                  "single ADC detected", "FPGA Rev code: 00ABCDEF"},
                      StartupCase{"ShortIdPadded", 0x42, 0x0,
                                  "\r\nBRAXEL.BRD_GetDeviceID reported DeviceID: 0042",
                                  "single ADC detected", "FPGA Rev code: 00000000"},
                      StartupCase{"LongIdInFull", 0xFFFF7341, 0xFFFFFFFF,
                                  "\r\nBRAXEL.BRD_GetDeviceID reported DeviceID: FFFF7341",
                                  "dual-ADC detected", "FPGA Rev code: FFFFFFFF"},
                      StartupCase{"FiveDigitId", 0x12345, 0x80000000,
                                  "\r\nBRAXEL.BRD_GetDeviceID reported DeviceID: 12345",
                                  "single ADC detected", "FPGA Rev code: 80000000"}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// The library calls of start-up and their order against the pane lines: identification
// concerns board 0, the revision is one untraced read of 0x68, and nothing is written.
TEST(FormCreateOrder, CallsAndLinesInOrder) {
    const ScopedLocale locale("C");
    // Declared before the two fakes, which hold pointers to it, so that it is destroyed after
    // them.
    std::vector<std::string> journal;
    RecordingWindow window;
    window.journal = &journal;
    ScriptedLibrary library;
    library.journal = &journal;
    library.highestIndex = 1;
    library.names = {{0, named("A")}, {1, named("B")}};
    library.deviceId = 0x7341;
    library.revision = 0x00031507;

    discovery::FormCreate(window, library);

    // The match is exact, so an additional library call, such as a register write, would fail it
    // too. Each name is listed before the next is queried, and the revision is read only after the
    // ADC line is out.
    EXPECT_THAT(journal, ElementsAre("DeviceCombo: <clear>", "BRD_GetHighestBoardIndex()",
                                     "BRD_GetNameA(0)", "DeviceCombo: [0] A", "BRD_GetNameA(1)",
                                     "DeviceCombo: [1] B", "BRD_GetDeviceID(0)",
                                     "Memo2: \r\nBRAXEL.BRD_GetDeviceID reported DeviceID: 7341",
                                     "Memo2: dual-ADC detected", "PIO_In32(0, 0x68)",
                                     "Memo1: FPGA Rev code: 00031507"));
    const auto idCalls = library.callsOf(LibraryFunction::BRD_GetDeviceID);
    // Guards the index in the next check, which would be undefined on an empty result.
    ASSERT_EQ(idCalls.size(), 1u);
    EXPECT_EQ(idCalls[0].a, 0u) << "the device ID variable is preset to 0";
}

// No board: the list stays empty and nothing is selected, but identification still asks
// board 0, and an ID left at 0 reads as 0000 and single ADC.
TEST(FormCreateNoBoard, IdentifiesIndexZeroAnyway) {
    const ScopedLocale locale("C");
    RecordingWindow window;
    ScriptedLibrary library;
    // A highest index of -1 is the library's answer for no board, so the name loop does not run at
    // all.
    library.highestIndex = -1;
    library.deviceId = 0;
    library.revision = 0x2A;

    discovery::FormCreate(window, library);

    EXPECT_TRUE(window.devices.empty());
    EXPECT_EQ(window.selected, -1);
    EXPECT_FALSE(window.twoAdcs);
    EXPECT_THAT(window.trace, ElementsAre("\r\nBRAXEL.BRD_GetDeviceID reported DeviceID: 0000",
                                          "single ADC detected"));
    EXPECT_THAT(window.results, ElementsAre("FPGA Rev code: 0000002A"));
    ASSERT_EQ(library.callsOf(LibraryFunction::BRD_GetDeviceID).size(), 1u);
    // The board argument is a fixed 0 and does not come from the selection, which is -1 here.
    EXPECT_EQ(library.callsOf(LibraryFunction::BRD_GetDeviceID)[0].board, 0);
    ASSERT_EQ(library.callsOf(LibraryFunction::PIO_In32).size(), 1u);
    EXPECT_EQ(library.callsOf(LibraryFunction::PIO_In32)[0].board, 0);
    EXPECT_TRUE(library.callsOf(LibraryFunction::PIO_Out32).empty());
}

// The name a device list entry "[k] name" carries, for the run's description of the
// board; an entry of another form is the name as it stands.
struct EntryNameCase {
    const char* name;
    const char* entry;
    const char* boardName;
};

class EntryNameTest : public ::testing::TestWithParam<EntryNameCase> {};

TEST_P(EntryNameTest, TakesTheTextAfterTheIndex) {
    EXPECT_EQ(discovery::entryName(GetParam().entry), GetParam().boardName) << GetParam().name;
}

// Only the first "] " ends the index, so "[3] Bench] A" keeps its second bracket, and only one
// prefix is removed, so "[10] [0] B" gives "[0] B". The blank is part of the prefix: "[4]A" has
// none and comes back whole, as does text that does not start with a bracket.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryNameTest,
    ::testing::Values(EntryNameCase{"plain", "[0] A", "A"}, EntryNameCase{"emptyName", "[1] ", ""},
                      EntryNameCase{"errorText", "[2] <Error 5 from BRD_GetName>",
                                    "<Error 5 from BRD_GetName>"},
                      EntryNameCase{"bracketInTheName", "[3] Bench] A", "Bench] A"},
                      EntryNameCase{"entryInTheName", "[10] [0] B", "[0] B"},
                      EntryNameCase{"noOpeningBracket", "Bench] A", "Bench] A"},
                      EntryNameCase{"noBlankAfterTheIndex", "[4]A", "[4]A"},
                      EntryNameCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo
