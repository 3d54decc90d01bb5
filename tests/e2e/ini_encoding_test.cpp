// Calveth.ini as players' editors save it. Windows' profile functions take a
// UTF-8 byte-order mark for part of the first line, so a mark right before
// "[Settings]" hides the section there; the plugin says so in one log line
// right after "Load". (Wine's profile functions know the mark, so the values
// themselves are no evidence here: only the log is checked.)
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "simgame/sim_session.h"

namespace {

const char kMarkBeforeSectionLine[] =
    "Calveth.ini starts with a UTF-8 byte-order mark right before [Settings], which hides the section from Windows: "
    "save the file without the mark, or begin it with a comment line";
const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kSettings = "[Settings]\r\nfCameraSpeed=900\r\n";

struct EncodingCase {
    const char* name;
    std::string bytes;  // the whole file; empty: no file
    bool warned;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class IniEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(IniEncoding, MarkRightBeforeTheSectionIsTheOnlyOneLogged)
{
    const EncodingCase& c = GetParam();
    sim::Session session;

    ASSERT_EQ(session.StartPlugin(c.bytes), "");

    std::vector<std::string> expected = sim::HealthyStartLog();
    if (c.warned) expected.insert(expected.begin() + 1, kMarkBeforeSectionLine);
    EXPECT_EQ(sim::ReadLogLines(), expected);
    EXPECT_EQ(session.host().IniExists(), !c.bytes.empty());
    EXPECT_EQ(session.host().ReadIni(), c.bytes) << "the load changed the file";
}

const EncodingCase kEncodingCases[] = {
    {"Utf8MarkBeforeTheSection", kUtf8Mark + kSettings, true},
    {"Utf8MarkBeforeTheSectionInLowerCase", kUtf8Mark + "[settings]\r\nfCameraSpeed=900\r\n", true},
    {"Utf8MarkBeforeTheSectionAlone", kUtf8Mark + "[Settings]", true},
    {"Utf8MarkBeforeAComment", kUtf8Mark + "; my settings\r\n" + kSettings, false},
    {"Utf8MarkBeforeABlankLine", kUtf8Mark + "\r\n" + kSettings, false},
    {"Utf8MarkBeforeAnotherSection", kUtf8Mark + "[Other]\r\n" + kSettings, false},
    {"Utf8MarkBeforeAShorterSectionName", kUtf8Mark + "[Setting]\r\n", false},
    {"Utf8MarkAlone", kUtf8Mark, false},
    {"SectionFirstWithoutAMark", kSettings, false},
    {"Utf16LeWithItsMark", sim::Utf16LeWithBom(kSettings), false},
    {"NoFile", "", false},
};

INSTANTIATE_TEST_SUITE_P(Saved, IniEncoding, ::testing::ValuesIn(kEncodingCases),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
