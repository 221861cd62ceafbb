// The 56 per-symbology setup exports against the simulated engine: which
// commands each pair sends and queries, in which order, how values travel
// and where a chain stops.
#include "ScannerFixture.h"

#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace ovtest;

namespace {

using Texts = std::vector<std::string>;

// Kept as text because a Row hands back its getter outputs as text. OutSlot parses it with stoi
// and to_string must give the same text again, so it has to stay in plain decimal form: "-07777"
// would come back as "-7777" and fail the comparison.
const char kUntouchedNumber[] = "-7777";   // what a getter's integer output holds before the call
const char kUntouchedText[] = "untouched";  // what a getter's string output holds before the call
// Counts UTF-16 units with the terminator included: the read-back test expects a 300-character
// value to come back as kTextOutUnits - 1 characters.
const size_t kTextOutUnits = OVSCANNER_SETUP_TEXT_CHARS;

// SentFrames gives frames with their control characters spelled out, so the expectation is spelled
// the same way. C39MIN with "4" puts C39MIN4 before the closing dot; an empty value leaves the
// bare command there.
std::string SetFrame(const std::string& command, const std::string& value)
{
    return "<SYN>M<CR>" + command + value + ".<CR><LF>";
}

std::string QueryFrame(const std::string& command)
{
    return "<SYN>M<CR>" + command + "?.<CR><LF>";
}

// One parameter of a pair: its menu command, and whether it is a string.
struct Param {
    // The implicit conversion lets the lists in Rows() be written as bare literals beside
    // Text(...) entries; making it explicit would stop them compiling.
    Param(const char* name) : command(name) {}
    std::string command;
    bool isText = false;
};

// The mark decides what kind of value ValuesFor makes, which untouched mark is expected after a
// refused getter and which pointer kind the getter has to take at that position.
Param Text(const char* name)
{
    Param p(name);
    p.isText = true;
    return p;
}

// One setter argument made from its text: a number for an int parameter, the
// UTF-16 form for a string parameter. Lives until the call has returned.
struct SetArg {
    // Both forms are made up front and the parameter type of the export picks one through the
    // conversion operators. In the initialisers text means the constructor's argument, so wide
    // does not depend on the order of the members.
    explicit SetArg(const std::string& text) : text(text), wide(U16(text)) {}
    // Text that is not a number makes stoi throw, so a parameter marked as text in the table but
    // taken as int by the setter fails its test instead of sending a wrong value.
    operator int() const { return std::stoi(text); }
    operator const OVWCHAR*() const { return wide.c_str(); }
    std::string text;
    std::u16string wide;
};

// What a getter writes into for one parameter, holding the untouched marks
// before the call; records which kind the export took.
struct OutSlot {
    // The member initialiser has already zeroed the buffer when this body runs, so copying the
    // mark without its terminator still leaves a terminated string. The buffer must be longer than
    // the mark.
    OutSlot()
    {
        std::u16string mark = U16(kUntouchedText);
        std::copy(mark.begin(), mark.end(), text);
    }
    int number = std::stoi(kUntouchedNumber);
    OVWCHAR text[kTextOutUnits] = {};
    bool takenAsText = false;
};

// Hands a slot to a getter as whichever pointer its parameter takes.
struct GetArg {
    // Which conversion runs is settled at compile time by the getter's parameter type, so
    // takenAsText tells the signature of the export, not whether the export wrote anything.
    OutSlot* slot;
    operator int*() const { return &slot->number; }
    operator OVWCHAR*() const
    {
        slot->takenAsText = true;
        return slot->text;
    }
};

// For three parameters this becomes fn(SetArg(values.at(0)), SetArg(values.at(1)),
// SetArg(values.at(2))). Too few values make at() throw. The order in which the arguments are made
// is unspecified, which does no harm because each reads its own element.
template <typename... Args, size_t... I>
int CallSetter(int (*fn)(Args...), const Texts& values, std::index_sequence<I...>)
{
    return fn(SetArg(values.at(I))...);
}

// Expands as CallSetter does, but the arguments point into the caller's vector, so it needs a slot
// for each parameter before the call.
template <typename... Args, size_t... I>
int CallGetter(int (*fn)(Args...), std::vector<OutSlot>& slots, std::index_sequence<I...>)
{
    return fn(GetArg{&slots.at(I)}...);
}

// One pair of exports and its parameter list, as the documentation of the
// pair gives it.
struct Row {
    std::string pair;
    std::vector<Param> params;
    // Comes from the setter's signature while params is written by hand, so comparing the two
    // finds a row that lost or gained a command.
    size_t arity = 0;                      // parameters the exports take
    std::function<int(const Texts&)> set;  // calls the setter with these values
    // Calls the getter: what each output holds afterwards, and which took text.
    std::function<int(Texts*, std::vector<bool>*)> get;
};

// Deduces both parameter lists from the function pointers and hides them behind std::function, so
// exports of different signatures fit in one vector and can be driven by text values alone.
template <typename... SetArgs, typename... GetArgs>
Row MakeRow(std::string pair, std::vector<Param> params, int (*setter)(SetArgs...), int (*getter)(GetArgs...))
{
    // Compares only the number of parameters. Whether a position takes text or a number is found
    // at run time, through the flags that get fills in.
    static_assert(sizeof...(SetArgs) == sizeof...(GetArgs), "both members of a pair take the same parameters");
    Row row;
    row.pair = std::move(pair);
    row.params = std::move(params);
    row.arity = sizeof...(SetArgs);
    row.set = [setter](const Texts& values) {
        return CallSetter(setter, values, std::index_sequence_for<SetArgs...>{});
    };
    row.get = [getter](Texts* outputs, std::vector<bool>* tookText) {
        // New slots for each call, so what one call wrote cannot pass for the result of the next.
        std::vector<OutSlot> slots(sizeof...(GetArgs));
        int result = CallGetter(getter, slots, std::index_sequence_for<GetArgs...>{});
        outputs->clear();
        tookText->clear();
        for (const OutSlot& slot : slots) {
            // Numbers are printed and strings narrowed, so one comparison of Texts covers rows
            // that mix both. An output the getter left alone shows up as its untouched mark.
            outputs->push_back(slot.takenAsText ? Narrow(slot.text) : std::to_string(slot.number));
            tookText->push_back(slot.takenAsText);
        }
        return result;
    };
    return row;
}

// The 28 pairs, each with its settings in the order of its parameters.
const std::vector<Row>& Rows()
{
    // Built on the first call and kept, so the references that row() gives out stay valid. Entry i
    // of a list is matched with argument i of both exports, so a command in the wrong place fails
    // that pair's test. Code11 names C11CK2 twice because two of its parameters go to the same
    // command.
    static const std::vector<Row> rows = {
        MakeRow("ConcatenationTimeout", {"DLYCCT"}, OVScannerSetSetupConcatenationTimeout,
                OVScannerGetSetupConcatenationTimeout),
        MakeRow("AddendaTimeout", {"DLYADD"}, OVScannerSetSetupAddendaTimeout, OVScannerGetSetupAddendaTimeout),
        MakeRow("Codabar", {"CBRSSX", "CBRCK2", "CBRCCT", "CBRVOT", "CBRMIN", "CBRMAX"}, OVScannerSetSetupCodabar,
                OVScannerGetSetupCodabar),
        MakeRow("Code39", {"C39SSX", "C39CK2", "C39ASC", "C39VOT", "C39MIN", "C39MAX"}, OVScannerSetSetupCode39,
                OVScannerGetSetupCode39),
        MakeRow("Interleaved2of5", {"I25FOL", "I25NUL", "I25CK2", "I25VOT", "I25MIN", "I25MAX"},
                OVScannerSetSetupInterleaved2of5, OVScannerGetSetupInterleaved2of5),
        MakeRow("NEC2of5", {"N25CK2", "N25VOT", "N25MIN", "N25MAX"}, OVScannerSetSetupNEC2of5,
                OVScannerGetSetupNEC2of5),
        MakeRow("Code93", {"C93VOT", "C93MIN", "C93MAX"}, OVScannerSetSetupCode93, OVScannerGetSetupCode93),
        MakeRow("Straight2of5Industrial", {"R25VOT", "R25MIN", "R25MAX"}, OVScannerSetSetupStraight2of5Industrial,
                OVScannerGetSetupStraight2of5Industrial),
        MakeRow("Straight2of5IATA", {"A25VOT", "A25MIN", "A25MAX"}, OVScannerSetSetupStraight2of5IATA,
                OVScannerGetSetupStraight2of5IATA),
        MakeRow("Matrix2of5", {"X25CK2", "X25VOT", "X25MIN", "X25MAX"}, OVScannerSetSetupMatrix2of5,
                OVScannerGetSetupMatrix2of5),
        MakeRow("Code11", {"C11CK2", "C11CK2", "C11VOT", "C11MIN", "C11MAX"}, OVScannerSetSetupCode11,
                OVScannerGetSetupCode11),
        MakeRow("Code128", {"128GSE", "128VOT", "128MIN", "128MAX"}, OVScannerSetSetupCode128,
                OVScannerGetSetupCode128),
        MakeRow("ISBT128",
                {"ISBPCS", "ISBPCE", Text("ISBUL1"), Text("ISBUL2"), Text("ISBUR1"), Text("ISBUR2"), "ISBUCE",
                 "ISBXM0", "ISBXM1", "ISBXM2"},
                OVScannerSetSetupISBT128, OVScannerGetSetupISBT128),
        MakeRow("GS1_128", {"GS1EMU", "GS1VOT", "GS1MIN", "GS1MAX"}, OVScannerSetSetupGS1_128,
                OVScannerGetSetupGS1_128),
        MakeRow("Telepen", {"TELOLD", "TELVOT", "TELMIN", "TELMAX"}, OVScannerSetSetupTelepen,
                OVScannerGetSetupTelepen),
        MakeRow("UPCA", {"UPAENA", "UPANSX", "UPACKX", "UPAAD2", "UPAAD5", "UPAARQ", "UPAADS", "UPAVOT"},
                OVScannerSetSetupUPCA, OVScannerGetSetupUPCA),
        MakeRow("Couponcode", {"CPNSTY", "ARQSY4", "ARQSY5"}, OVScannerSetSetupCouponcode,
                OVScannerGetSetupCouponcode),
        MakeRow("UPCE0",
                {"UPEEXP", "UPEEXN", "UPECKX", "UPENSX", "UPEAD2", "UPEAD5", "UPEARQ", "UPEADS", "UPEVOT"},
                OVScannerSetSetupUPCE0, OVScannerGetSetupUPCE0),
        MakeRow("EAN13",
                {"E13CKX", "E13AD2", "E13AD5", "E13ARQ", "ARQSY2", "ARQ290", "ARQ378", "ARQ414", "ARQ434", "ARQ977",
                 "ARQ978", "ARQ979", "E13ADS", "E13VOT", "E13ISB", "E13I13", "E13IBR", "E13ISS", "E13ISR"},
                OVScannerSetSetupEAN13, OVScannerGetSetupEAN13),
        MakeRow("EAN8", {"EA8CKX", "EA8AD2", "EA8AD5", "EA8ARQ", "EA8ADS", "EA8VOT"}, OVScannerSetSetupEAN8,
                OVScannerGetSetupEAN8),
        MakeRow("MSI", {"MSICHK", "MSIVOT", "MSIMIN", "MSIMAX"}, OVScannerSetSetupMSI, OVScannerGetSetupMSI),
        MakeRow("PlesseyCode", {"PLSCHK", "PLSVOT", "PLSMIN", "PLSMAX"}, OVScannerSetSetupPlesseyCode,
                OVScannerGetSetupPlesseyCode),
        MakeRow("GS1DatabarOmnidirectional", {"RSSVOT"}, OVScannerSetSetupGS1DatabarOmnidirectional,
                OVScannerGetSetupGS1DatabarOmnidirectional),
        MakeRow("GS1DatabarLimited", {"RSLVOT"}, OVScannerSetSetupGS1DatabarLimited,
                OVScannerGetSetupGS1DatabarLimited),
        MakeRow("GS1DatabarExpanded", {"RSEVOT", "RSEMIN", "RSEMAX"}, OVScannerSetSetupGS1DatabarExpanded,
                OVScannerGetSetupGS1DatabarExpanded),
        MakeRow("TriopticCode", {"TRIVOT"}, OVScannerSetSetupTriopticCode, OVScannerGetSetupTriopticCode),
        MakeRow("GS1Emulation", {"EANEMU"}, OVScannerSetSetupGS1Emulation, OVScannerGetSetupGS1Emulation),
        MakeRow("ChinaPost", {"CPCVOT", "CPCMIN", "CPCMAX"}, OVScannerSetSetupChinaPost,
                OVScannerGetSetupChinaPost),
    };
    return rows;
}

// Distinct values for a row's parameters: mixed signs for numbers, letters for strings.
Texts ValuesFor(const Row& row, int base)
{
    Texts values;
    for (size_t i = 0; i < row.params.size(); ++i) {
        // Steps of 7 make a swapped pair of arguments visible. Base 11 gives 11, -18, 25, -32 and
        // so on; a string at index 3 becomes "T32x", without the sign. The longest row has 19
        // entries, so base 11 ends at a magnitude of 137 and cannot meet the values of base 500,
        // which the getter check uses.
        int n = base + static_cast<int>(i) * 7;
        if (row.params[i].isText)
            values.push_back("T" + std::to_string(n) + "x");
        else
            values.push_back(std::to_string(i % 2 == 1 ? -n : n));
    }
    return values;
}

// Outputs as they stand before a getter call.
Texts UntouchedOutputs(const Row& row)
{
    Texts outputs;
    for (const Param& p : row.params)
        outputs.push_back(p.isText ? kUntouchedText : kUntouchedNumber);
    return outputs;
}

class SetupFixture : public OpenScannerFixture {};

// ------------------------------------------------------------------ every pair

class SetupPair : public SetupFixture, public ::testing::WithParamInterface<size_t> {
protected:
    // The test parameter is an index into Rows(), the same one the name generator looks up, so a
    // test's name and its row cannot drift apart.
    const Row& row() const { return Rows().at(GetParam()); }
};

TEST_P(SetupPair, SetsThenReadsEachSettingInTheOrderOfItsParameters)
{
    const Row& r = row();
    // Has to stop the test here: a list shorter than the signature would make values.at throw
    // inside the setter call.
    ASSERT_EQ(r.arity, r.params.size());

    // Setter: one set frame per parameter, in order, each after a wake pulse.
    const Texts values = ValuesFor(r, 11);
    // The pulse counter is compared by difference, so pulses from opening the scanner do not
    // count.
    int pulsesBefore = sim->WakePulses();
    EXPECT_EQ(r.set(values), 1);
    std::vector<std::string> expected;
    // Keeps the last value for a command that occurs twice. Code11 sends C11CK2 with 11 and then
    // -18, and the engine must end up holding -18.
    std::map<std::string, std::string> lastSent;
    for (size_t i = 0; i < r.params.size(); ++i) {
        expected.push_back(SetFrame(r.params[i].command, values[i]));
        lastSent[r.params[i].command] = values[i];
    }
    EXPECT_EQ(SentFrames(), expected);
    EXPECT_EQ(sim->WakePulses() - pulsesBefore, static_cast<int>(r.params.size()));
    for (const auto& [command, value] : lastSent)
        EXPECT_EQ(sim->Value(command), value) << command;

    // Getter: other engine values, one query per parameter, each decoded.
    const Texts engineValues = ValuesFor(r, 500);
    // The same rule for reading: with C11CK2 set to 500 and then -507, both of its outputs must
    // read -507.
    std::map<std::string, std::string> held;
    for (size_t i = 0; i < r.params.size(); ++i) {
        ASSERT_TRUE(sim->SetValue(r.params[i].command, engineValues[i])) << r.params[i].command;
        held[r.params[i].command] = engineValues[i];
    }
    // Drops the setter's frames, so the comparison below sees the queries alone.
    sim->ClearLog();
    Texts outputs;
    std::vector<bool> tookText;
    EXPECT_EQ(r.get(&outputs, &tookText), 1);
    expected.clear();
    Texts expectedOutputs;
    for (size_t i = 0; i < r.params.size(); ++i) {
        expected.push_back(QueryFrame(r.params[i].command));
        expectedOutputs.push_back(held[r.params[i].command]);
        // Catches a getter parameter whose type differs from the table, which the value comparison
        // alone could miss.
        EXPECT_EQ(tookText.at(i), r.params[i].isText) << "parameter " << i + 1 << " has another type";
    }
    EXPECT_EQ(SentFrames(), expected);
    EXPECT_EQ(outputs, expectedOutputs);
}

// The pair names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllPairs, SetupPair, ::testing::Range<size_t>(0, Rows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Rows().at(info.param).pair; });

TEST(SetupTable, HoldsTheTwentyEightPairs)
{
    // The suite above takes its size from the table, so a row that was dropped would shrink it
    // without a failure. The fixed number makes that visible.
    EXPECT_EQ(Rows().size(), 28u) << "a pair would go untested";
}

// Without a usable scanner (none, or asleep) no pair sends or writes anything.
TEST_F(SetupFixture, EveryPairRefusesWhileAsleepAndWithoutAScanner)
{
    // Runs the whole table in the current state. The frame log is checked once after the loop, so
    // it must be empty before the call.
    auto expectRefused = [&](const char* state) {
        for (const Row& r : Rows()) {
            SCOPED_TRACE(std::string(state) + " " + r.pair);
            EXPECT_EQ(r.set(ValuesFor(r, 3)), -1);
            Texts outputs;
            std::vector<bool> tookText;
            EXPECT_EQ(r.get(&outputs, &tookText), -1);
            EXPECT_EQ(outputs, UntouchedOutputs(r));
        }
        EXPECT_TRUE(SentFrames().empty()) << state;
    };

    ASSERT_EQ(OVPlatformPowerBroadcast(1, 0x00200000), 1);
    // The loop polls until an unrelated getter reports -1, since the state may not have changed
    // when the broadcast returns. It waits about 200 times 10 ms, or 2 s, at most, and the
    // assertion after it tells success from running out of tries.
    int out = 0;
    for (int i = 0; i < 200 && OVScannerGetReceiveType(&out) != -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(OVScannerGetReceiveType(&out), -1);
    expectRefused("asleep");

    ASSERT_EQ(OVScannerClose(0), 1);
    // The second round needs an empty log of its own, whatever closing the scanner put there.
    sim->ClearLog();
    expectRefused("closed");
}

// ------------------------------------------------------------------ value encoding

TEST_F(SetupFixture, WorkedCode39ExampleSendsC39ASCThird)
{
    int pulsesBefore = sim->WakePulses();
    EXPECT_EQ(OVScannerSetSetupCode39(1, 0, 1, 2, 4, 48), 1);
    EXPECT_EQ(SentFrames(), (std::vector<std::string>{
                                "<SYN>M<CR>C39SSX1.<CR><LF>",
                                "<SYN>M<CR>C39CK20.<CR><LF>",
                                "<SYN>M<CR>C39ASC1.<CR><LF>",
                                "<SYN>M<CR>C39VOT2.<CR><LF>",
                                "<SYN>M<CR>C39MIN4.<CR><LF>",
                                "<SYN>M<CR>C39MAX48.<CR><LF>",
                            }));
    EXPECT_EQ(sim->WakePulses() - pulsesBefore, 6);

    // None of the expected values is -1, so an output that was never written cannot pass.
    int ssx = -1, ck2 = -1, asc = -1, vot = -1, min = -1, max = -1;
    EXPECT_EQ(OVScannerGetSetupCode39(&ssx, &ck2, &asc, &vot, &min, &max), 1);
    EXPECT_EQ((std::vector<int>{ssx, ck2, asc, vot, min, max}), (std::vector<int>{1, 0, 1, 2, 4, 48}));
}

TEST_F(SetupFixture, NumbersTravelAsDecimalTextWithTheirSign)
{
    // Both ends of the int range are included because INT_MIN has no positive counterpart: a
    // conversion that negates first would go wrong there and nowhere else.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "0"}, {7, "7"}, {-5, "-5"}, {1500, "1500"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
    };
    for (const auto& [value, text] : cases) {
        // Without this the query of the previous round would still be in the log and the
        // single-frame comparison would fail.
        sim->ClearLog();
        EXPECT_EQ(OVScannerSetSetupConcatenationTimeout(value), 1);
        EXPECT_EQ(SentFrames(), std::vector<std::string>{SetFrame("DLYCCT", text)}) << value;
        int readBack = 12345;
        EXPECT_EQ(OVScannerGetSetupConcatenationTimeout(&readBack), 1);
        EXPECT_EQ(readBack, value);
    }
}

TEST_F(SetupFixture, Code11AddressesC11CK2TwiceAndTheSecondValueStays)
{
    EXPECT_EQ(OVScannerSetSetupCode11(1, 2, 3, 4, 5), 1);
    EXPECT_EQ(SentFrames(), (std::vector<std::string>{SetFrame("C11CK2", "1"), SetFrame("C11CK2", "2"),
                                                      SetFrame("C11VOT", "3"), SetFrame("C11MIN", "4"),
                                                      SetFrame("C11MAX", "5")}));
    EXPECT_EQ(sim->Value("C11CK2"), "2");

    // Starting from 0 shows that both queries of C11CK2 wrote their output; the engine holds one
    // value for the command, so the 1 sent first is gone.
    int first = 0, second = 0, vot = 0, min = 0, max = 0;
    EXPECT_EQ(OVScannerGetSetupCode11(&first, &second, &vot, &min, &max), 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

// ------------------------------------------------------------------ replies

TEST_F(SetupFixture, EveryReplyCountsAndIsReadFromItsSeventhCharacter)
{
    // A NAK, and further down an ENQ, does not stop the getter or spoil the value: the text of the
    // reply is read whatever its status says.
    sim->SetReplyStatus(ovsupport::kNak);
    // Reading starts at index 6. "C39SSX" and "C39" leave nothing there and give 0; "C39ASC 12ab"
    // leaves " 12ab", where the blank is skipped and the letters end the number, giving 12;
    // "C39VOT-3" gives -3 and "XXXXXX9" gives 9.
    sim->SetCommandReply("C39SSX", std::string("C39SSX"));      // the echo alone
    sim->SetCommandReply("C39CK2", std::string("C39"));         // shorter than the echo
    sim->SetCommandReply("C39ASC", std::string("C39ASC 12ab"));  // blank, digits, letters
    sim->SetCommandReply("C39VOT", std::string("C39VOT-3"));
    sim->SetCommandReply("C39MIN", std::string("XXXXXX9"));      // the echo is skipped unread
    sim->SetValue("C39MAX", "64");
    // Set to -1 so that the two expected zeros prove a write and are not just left over.
    int out[6] = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(OVScannerGetSetupCode39(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), 1);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, 0, 12, -3, 9, 64}));

    sim->SetReplyStatus(ovsupport::kEnq);
    sim->SetValue("DLYADD", "35");
    int timeout = -1;
    EXPECT_EQ(OVScannerGetSetupAddendaTimeout(&timeout), 1);
    EXPECT_EQ(timeout, 35);
}

TEST_F(SetupFixture, NullOutputsAreQueriedButNotWritten)
{
    // The value sits between null outputs, so reading 3 shows that a null neither ends the chain
    // nor shifts the values after it.
    sim->SetValue("C39ASC", "3");
    int asc = -1;
    EXPECT_EQ(OVScannerGetSetupCode39(nullptr, nullptr, &asc, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(SentFrames().size(), 6u);
    EXPECT_EQ(asc, 3);
    sim->ClearLog();
    EXPECT_EQ(OVScannerGetSetupISBT128(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr),
              1);
    EXPECT_EQ(SentFrames().size(), 10u);
}

// ------------------------------------------------------------------ ISBT 128 strings

class IsbtStrings : public SetupFixture {
protected:
    // The setter with these four strings and zeros elsewhere.
    int SetStrings(const OVWCHAR* ul1, const OVWCHAR* ul2, const OVWCHAR* ur1, const OVWCHAR* ur2)
    {
        return OVScannerSetSetupISBT128(0, 0, ul1, ul2, ur1, ur2, 0, 0, 0, 0);
    }
    std::vector<std::string> StringFrames() const
    {
        // The strings are parameters three to six, hence frames 2 to 5 with an exclusive end of 6.
        // A chain that stopped early is returned whole, so the comparison fails with its frames
        // instead of running past the end.
        std::vector<std::string> frames = SentFrames();
        return frames.size() >= 6 ? std::vector<std::string>(frames.begin() + 2, frames.begin() + 6) : frames;
    }
};

TEST_F(IsbtStrings, EmptyAndNullStringsSendTheBareCommand)
{
    EXPECT_EQ(SetStrings(u"", nullptr, u"AB", u""), 1);
    EXPECT_EQ(SentFrames().size(), 10u);
    EXPECT_EQ(StringFrames(), (std::vector<std::string>{"<SYN>M<CR>ISBUL1.<CR><LF>", "<SYN>M<CR>ISBUL2.<CR><LF>",
                                                        "<SYN>M<CR>ISBUR1AB.<CR><LF>",
                                                        "<SYN>M<CR>ISBUR2.<CR><LF>"}));
}

TEST_F(IsbtStrings, EachUnitContributesItsLowByte)
{
    // 0x0141 is cut to 0x41, 'A', and 0x2042 to 0x42, 'B'. Nothing is refused or replaced for
    // lying outside one byte.
    const OVWCHAR wide[] = {0x0141, 0x2042, 0x0043, 0};  // low bytes 'A', 'B', 'C'
    EXPECT_EQ(SetStrings(wide, u"x", u"y", u"z"), 1);
    EXPECT_EQ(StringFrames().at(0), "<SYN>M<CR>ISBUL1ABC.<CR><LF>");
    EXPECT_EQ(sim->Value("ISBUL1"), "ABC");
}

TEST_F(IsbtStrings, A256CharacterStringIsSentAndALongerOneEndsTheChain)
{
    std::u16string longest(256, u'Q');
    EXPECT_EQ(SetStrings(longest.c_str(), u"a", u"b", u"c"), 1);
    ASSERT_EQ(SentFrames().size(), 10u);
    // Counted in raw bytes: three before the command, six for the command, 256 for the value and
    // three to close, 268 in all. Index 2 is the frame of ISBUL1.
    EXPECT_EQ(sim->ReceivedFrames()[2].size(), 3u + 6u + 256u + 3u);
    EXPECT_EQ(sim->Value("ISBUL1"), std::string(256, 'Q'));

    sim->ClearLog();
    // One character over the limit is refused before anything is sent for ISBUL2. The settings
    // ahead of it have gone out, the ones behind it are not tried, and the setter still returns 1.
    std::u16string tooLong(257, u'Q');
    auto start = Clock::now();
    EXPECT_EQ(SetStrings(u"a", tooLong.c_str(), u"b", u"c"), 1);
    EXPECT_LT(ElapsedMs(start), 2000.0) << "refused at once, not after a time-out";
    EXPECT_EQ(SentFrames(), (std::vector<std::string>{SetFrame("ISBPCS", "0"), SetFrame("ISBPCE", "0"),
                                                      SetFrame("ISBUL1", "a")}));
    // This "a" comes from the first call, which set ISBUL2; the refused string did not replace it.
    EXPECT_EQ(sim->Value("ISBUL2"), "a") << "the engine keeps what it had";
}

TEST_F(IsbtStrings, ReadBacksGiveTheRestOfTheReplyAndStayWithinTheirBuffer)
{
    sim->SetValue("ISBUL1", "LEFT");
    sim->SetValue("ISBUL2", "");
    sim->SetValue("ISBUR1", std::string(300, 'R'));
    sim->SetValue("ISBUR2", "RIGHT2");
    sim->SetValue("ISBXM2", "9");
    // The last number, checked at the end, shows that the chain went on past the empty and the
    // overlong string.
    int pcs = -1, pce = -1, uce = -1, xm0 = -1, xm1 = -1, xm2 = -1;
    // Each output has one canary unit past what the library may write.
    std::vector<std::u16string> texts(4, std::u16string(kTextOutUnits + 1, u'#'));
    EXPECT_EQ(OVScannerGetSetupISBT128(&pcs, &pce, texts[0].data(), texts[1].data(), texts[2].data(),
                                       texts[3].data(), &uce, &xm0, &xm1, &xm2),
              1);
    EXPECT_EQ(Narrow(texts[0].data()), "LEFT");
    EXPECT_EQ(Narrow(texts[1].data()), "") << "a reply that ends after the echo";
    // The 300 characters are cut so that the terminator takes the last unit of the buffer.
    EXPECT_EQ(Narrow(texts[2].data()), std::string(kTextOutUnits - 1, 'R'));
    EXPECT_EQ(Narrow(texts[3].data()), "RIGHT2");
    for (const std::u16string& t : texts)
        EXPECT_EQ(t[kTextOutUnits], u'#') << "written past its buffer";
    EXPECT_EQ(xm2, 9);
}

// ------------------------------------------------------------------ unanswered transactions

TEST_F(SetupFixture, SetterStopsAtTheFirstUnansweredSettingAfterOneTimeOut)
{
    // No value means that the engine stays silent for this command and answers the others.
    sim->SetCommandReply("C39ASC", std::nullopt);
    auto start = Clock::now();
    // The result is 1 although half of the settings never went out, so it cannot serve as proof
    // that the values arrived.
    EXPECT_EQ(OVScannerSetSetupCode39(1, 0, 1, 2, 4, 48), 1);
    double elapsed = ElapsedMs(start);
    EXPECT_EQ(SentFrames(), (std::vector<std::string>{SetFrame("C39SSX", "1"), SetFrame("C39CK2", "0"),
                                                      SetFrame("C39ASC", "1")}));
    // The time-out of a set is at least 3 s, so two of them would take 6 s or more. Staying below
    // 5.5 s shows that just one was waited out.
    EXPECT_GE(elapsed, 3000.0);
    EXPECT_LT(elapsed, 5500.0);
    EXPECT_EQ(sim->Value("C39VOT"), "0") << "the engine keeps what it had";
    EXPECT_EQ(sim->Value("C39MAX"), "80");
}

TEST_F(SetupFixture, GetterStopsAtTheFirstUnansweredQueryLeavingTheRestUnchanged)
{
    sim->SetValue("C39SSX", "1");
    sim->SetValue("C39CK2", "2");
    sim->SetCommandReply("C39ASC", std::nullopt);
    int out[6] = {-9, -9, -9, -9, -9, -9};
    auto start = Clock::now();
    EXPECT_EQ(OVScannerGetSetupCode39(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), 1);
    double elapsed = ElapsedMs(start);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{1, 2, -9, -9, -9, -9}));
    EXPECT_EQ(SentFrames(), (std::vector<std::string>{QueryFrame("C39SSX"), QueryFrame("C39CK2"),
                                                      QueryFrame("C39ASC")}));
    // A query waits less than a set: from 2 s, with the upper bound at the length of two such
    // waits.
    EXPECT_GE(elapsed, 2000.0);
    EXPECT_LT(elapsed, 4000.0);
}

// Nineteen parameters against a silent engine: one time-out, not nineteen.
TEST_F(SetupFixture, SilentEngineCostsOneTimeOutPerCall)
{
    sim->SetSilent(true);
    std::vector<int> v(19, 1);
    auto start = Clock::now();
    EXPECT_EQ(OVScannerSetSetupEAN13(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                                     v[12], v[13], v[14], v[15], v[16], v[17], v[18]),
              1);
    double setMs = ElapsedMs(start);
    // Waiting for all nineteen would take 57 s for the setter, and 38 s for the getter below.
    EXPECT_GE(setMs, 3000.0);
    EXPECT_LT(setMs, 5500.0);
    EXPECT_EQ(SentFrames(), std::vector<std::string>{SetFrame("E13CKX", "1")});

    sim->ClearLog();
    // The first query already fails, so the mark must survive in all nineteen outputs.
    std::vector<int> out(19, -4);
    start = Clock::now();
    EXPECT_EQ(OVScannerGetSetupEAN13(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6], &out[7],
                                     &out[8], &out[9], &out[10], &out[11], &out[12], &out[13], &out[14], &out[15],
                                     &out[16], &out[17], &out[18]),
              1);
    double getMs = ElapsedMs(start);
    EXPECT_GE(getMs, 2000.0);
    EXPECT_LT(getMs, 4000.0);
    EXPECT_EQ(SentFrames(), std::vector<std::string>{QueryFrame("E13CKX")});
    EXPECT_EQ(out, std::vector<int>(19, -4));
}

}  // namespace
