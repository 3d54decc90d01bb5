// The settings file players get in the release archive, used by the real
// plugin: it starts with the defaults and a console change keeps every
// comment a player reads there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calveth_settings.h"
#include "simgame/sim_session.h"

namespace {

std::string ShippedIni()
{
    std::ifstream file(CALVETH_SHIPPED_INI, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t KeyLines(const std::string& text)
{
    std::size_t keys = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ';' && line.find('=') != std::string::npos) ++keys;
    }
    return keys;
}

std::vector<std::string> CommentLines(const std::string& text)
{
    std::vector<std::string> comments;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == ';') comments.push_back(line);
    }
    return comments;
}

TEST(ReleaseIni, ConsoleChangeRewritesTheValueAndKeepsEveryComment)
{
    const std::string shipped = ShippedIni();
    ASSERT_FALSE(shipped.empty());
    // Two lines of header, then one comment above every key.
    ASSERT_EQ(CommentLines(shipped).size(), 2 + KeyLines(shipped));

    sim::Session session;
    ASSERT_EQ(session.StartPlugin(shipped), "");
    // The shipped bLegacyHook and bLockOn are in force: call-site hook, look held.
    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog(sim::Hook::CallSite));
    sim::RegisterSnapshot registers{};
    EXPECT_EQ(sim::RunLookFlagStore(1, &registers) & 0xFF, 0u);

    ASSERT_EQ(sim::EnterCommand("fCameraSpeed", 900), 1);

    const std::string changed = session.host().ReadIni();
    EXPECT_EQ(CommentLines(changed), CommentLines(shipped));
    EXPECT_NE(changed.find("fCameraSpeed=900.000000"), std::string::npos) << changed;
    EXPECT_EQ(changed.find("fCameraSpeed=700"), std::string::npos);
    // Every other key keeps its line, with the table's default.
    for (const calveth_settings::Setting& setting : calveth_settings::kSettings) {
        if (std::string(setting.key) == "fCameraSpeed") continue;
        const std::string unchanged =
            "\r\n" + std::string(setting.key) + "=" + std::to_string(setting.defaultValue) + "\r\n";
        EXPECT_NE(changed.find(unchanged), std::string::npos) << setting.key;
    }
}

// `text` with its one line `from` (CR LF on both sides) made `to`; empty when
// the line is not there.
std::string WithLine(const std::string& text, const std::string& from, const std::string& to)
{
    const std::string line = "\r\n" + from + "\r\n";
    const std::size_t at = text.find(line);
    if (at == std::string::npos) return "";
    return std::string(text).replace(at, line.size(), "\r\n" + to + "\r\n");
}

// A player's inline comment after a value: the console rewrites the whole
// line of the key it changes, so that line loses its comment; every other
// line, inline comments included, stays as it was.
TEST(ReleaseIni, ConsoleChangeRewritesOnlyTheLineOfItsKey)
{
    const std::string edited = WithLine(WithLine(ShippedIni(), "fCameraSpeed=700", "fCameraSpeed=700 ; a bit slow"),
                                        "f1stFOV=65", "f1stFOV=65 ; my favourite");
    ASSERT_FALSE(edited.empty()) << "the shipped file lacks a default line";

    sim::Session session;
    ASSERT_EQ(session.StartPlugin(edited), "");
    ASSERT_EQ(sim::EnterCommand("fCameraSpeed", 900), 1);

    EXPECT_EQ(session.host().ReadIni(), WithLine(edited, "fCameraSpeed=700 ; a bit slow", "fCameraSpeed=900.000000"));
}

}  // namespace
